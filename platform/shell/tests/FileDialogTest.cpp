// The file dialog stand-in: zenity's arguments, a real zenity dialog on a private X server driven
// by xdotool, and the portal path against a python3-dbus stand-in on a private dbus-daemon.

#include "platform/shell/FileDialog.h"

#include "platform/dbus/FileChooser.h"
#include "platform/dbus/tests/PrivateBus.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/Threads.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace {

namespace fs = std::filesystem;
using shell::FileDialogBackend;
using shell::FileDialogOutcome;
using shell::FileDialogRequest;
using shell::FileDialogResult;
using zolv::testing::MakeTempDir;
using zolv::testing::ReadFileBytes;
using zolv::testing::RunTool;
using zolv::testing::ScopedEnv;
using zolv::testing::WriteFileBytes;

std::vector<std::string> Utf8(const std::vector<UnicodeString>& list) {
    std::vector<std::string> out;
    for (const auto& s : list)
        out.push_back(rtl::Utf16ToUtf8(s));
    return out;
}

// The third filter name contains '|', the character zenity puts between a filter's name and its
// patterns, so both back ends are tested with it.
FileDialogRequest AudioRequest() {
    FileDialogRequest r;
    r.title = u"Add files";
    r.filters = {{u"Audio", {u"*.mp3", u"*.ogg"}}, {u"Ogg files", {u"*.ogg"}}, {u"A|B", {u"*.wav"}}};
    return r;
}

// Each case alters a fresh AudioRequest and compares the whole argument list, so the order of the
// arguments is checked as well.
TEST(FileDialogArguments, MapTheRequestOntoZenity) {
    struct Case {
        const char* what;
        std::function<void(FileDialogRequest&)> change;
        std::vector<std::string> want;
    };
    // Patterns are joined by blanks, and the '|' in the name "A|B" has to become '/', or zenity
    // would split the filter in the wrong place.
    const std::vector<std::string> filters{"--file-filter=Audio | *.mp3 *.ogg",
                                           "--file-filter=Ogg files | *.ogg", "--file-filter=A/B | *.wav"};
    // Appends the three filters in their given order, for the cases in which they end the command
    // line.
    auto with = [&](std::vector<std::string> head) {
        head.insert(head.end(), filters.begin(), filters.end());
        return head;
    };
    const std::vector<Case> cases{
        {"open", [](FileDialogRequest&) {},
         with({"zenity", "--file-selection", "--modal", "--title=Add files"})},
        {"multi-select with a folder",
         [](FileDialogRequest& r) {
             r.multiSelect = true;
             // The folder must gain a trailing slash: zenity opens "/music/" as a folder, but
             // would take "/music" as a file name inside "/".
             r.folder = u"/music";
         },
         with({"zenity", "--file-selection", "--modal", "--title=Add files", "--multiple", "--separator=\n",
               "--filename=/music/"})},
        {"save with a name, overwrite prompt",
         [](FileDialogRequest& r) {
             r.save = true;
             r.multiSelect = true; // not for saves
             // Here the slash is already present and must not be doubled when the name is
             // appended.
             r.folder = u"/music/";
             r.fileName = u"list.m3u";
         },
         with({"zenity", "--file-selection", "--modal", "--title=Add files", "--save", "--confirm-overwrite",
               "--filename=/music/list.m3u"})},
        {"a folder",
         [](FileDialogRequest& r) {
             r.directory = true;
             r.multiSelect = true; // one folder
             // With the filters cleared, this case says nothing about how filters and --directory
             // combine.
             r.filters.clear();
             r.folder = u"/music";
         },
         {"zenity", "--file-selection", "--modal", "--title=Add files", "--directory", "--filename=/music/"}},
        {"save without the prompt",
         [](FileDialogRequest& r) {
             r.save = true;
             // Folder and name are both empty here, so the expected list has no --filename either.
             r.overwritePrompt = false;
         },
         with({"zenity", "--file-selection", "--modal", "--title=Add files", "--save"})},
        {"the selected filter comes first",
         [](FileDialogRequest& r) {
             r.title.clear();
             // The index counts from zero, so 2 is "A|B". It moves to the front and the other two
             // keep their order; the cleared title removes --title.
             r.filterIndex = 2;
         },
         {"zenity", "--file-selection", "--modal", "--file-filter=A/B | *.wav",
          "--file-filter=Audio | *.mp3 *.ogg", "--file-filter=Ogg files | *.ogg"}},
    };
    for (const auto& c : cases) {
        FileDialogRequest r = AudioRequest();
        c.change(r);
        EXPECT_EQ(Utf8(shell::ZenityArguments(r)), c.want) << c.what;
    }
}

TEST(FileDialogArguments, FileUrisBecomePaths) {
    // %20 decodes to a blank and %2F to a slash, which then acts as a separator in the path.
    EXPECT_EQ(desktopbus::FileUriToPath("file:///tmp/a%20b%2Fc.mp3"), "/tmp/a b/c.mp3");
    // The host "localhost" is dropped. "%zz" is not hexadecimal and the final "%4" is cut short,
    // so both stay as they are.
    EXPECT_EQ(desktopbus::FileUriToPath("file://localhost/x%zz%4"), "/x%zz%4");
    // A URI of another scheme has no local path and comes back unchanged.
    EXPECT_EQ(desktopbus::FileUriToPath("smb://host/share"), "smb://host/share");
}

// A real zenity on the test's X server; a second thread plays the user with xdotool.
class ZenityDialog : public ::testing::Test {
protected:
    void SetUp() override {
        ZOLV_REQUIRE_TOOL("zenity");
        ZOLV_REQUIRE_TOOL("xdotool");
        std::string why;
        ASSERT_NE(zolv::testing::XServer::Shared(&why), nullptr) << why;
        dir_ = MakeTempDir("zenity");
        WriteFileBytes(dir_ / "a.mp3", "a");
        WriteFileBytes(dir_ / "b.ogg", "b");
    }
    void TearDown() override {
        // Run normally joins the thread itself. This covers an exception leaving Run early, since
        // destroying a joinable std::thread terminates the program.
        if (user_.joinable()) user_.join();
        fs::remove_all(dir_);
    }
    // The window named `title` (waited for), focused.
    static std::string FocusWindow(const std::string& title) {
        std::string id;
        // The name is matched as a pattern against window titles, so each test uses a title of its
        // own and cannot pick up another window.
        RunTool({"xdotool", "search", "--sync", "--name", title}, &id);
        // The search may print several ids, one per line; the first is used. Without a newline
        // find returns npos and the whole text is kept.
        id = id.substr(0, id.find('\n'));
        RunTool({"xdotool", "windowfocus", "--sync", id});
        return id;
    }
    // RunFileDialog blocks until the dialog ends, so the simulated user has to be running on
    // another thread before it is called. The join before returning keeps the test's locals alive
    // for as long as the user function refers to them.
    FileDialogOutcome Run(FileDialogRequest r, FileDialogResult& result, std::function<void()> user,
                          FileDialogBackend backend = FileDialogBackend::Zenity) {
        // Overwrites the backend in the request, so tests of this fixture choose it by the last
        // argument.
        r.backend = backend;
        user_ = std::thread(std::move(user));
        const auto outcome = shell::RunFileDialog(r, result);
        user_.join();
        return outcome;
    }

    fs::path dir_;
    std::thread user_;
    // Keeps GTK's settings in memory, so the real user's stored settings neither influence the
    // dialog nor get changed by it.
    ScopedEnv settings_{"GSETTINGS_BACKEND", "memory"};
    // Stops GTK from loading its accessibility bridge, which would look for a bus of its own.
    ScopedEnv accessibility_{"NO_AT_BRIDGE", "1"};
};

TEST_F(ZenityDialog, OpenReturnsTheTypedFile) {
    FileDialogRequest r = AudioRequest();
    r.title = u"Open zolv test";
    r.folder = rtl::Utf8ToUtf16(dir_.string());
    FileDialogResult result;
    const std::string path = (dir_ / "b.ogg").string();
    const auto outcome = Run(r, result, [&] {
        FocusWindow("Open zolv test");
        // GTK's chooser opens its location field when a '/' is typed, so an absolute path can be
        // entered without clicking. The keys go to the focused window, hence FocusWindow first.
        RunTool({"xdotool", "type", "--delay", "40", path});
        RunTool({"xdotool", "key", "Return"});
    });
    // An assertion, since the file list means nothing unless the dialog was accepted.
    ASSERT_EQ(outcome, FileDialogOutcome::Chosen);
    EXPECT_EQ(Utf8(result.files), std::vector<std::string>{path});
}

TEST_F(ZenityDialog, CancelReturnsNothing) {
    // Without a session bus the automatic choice is zenity.
    ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", "");
    FileDialogRequest r = AudioRequest();
    r.title = u"Cancel zolv test";
    FileDialogResult result;
    const auto outcome = Run(
        r, result,
        [&] {
            FocusWindow("Cancel zolv test");
            RunTool({"xdotool", "key", "Escape"});
        },
        FileDialogBackend::Automatic);
    // Escape must be reported as Cancelled, distinct from the Failed of a dialog that could not be
    // shown.
    EXPECT_EQ(outcome, FileDialogOutcome::Cancelled);
    EXPECT_TRUE(result.files.empty());
}

TEST_F(ZenityDialog, SavingOverAnExistingFileAsksFirst) {
    FileDialogRequest r = AudioRequest();
    r.save = true;
    r.title = u"Save zolv test";
    r.folder = rtl::Utf8ToUtf16(dir_.string());
    r.fileName = u"a.mp3";
    FileDialogResult result;
    // Written by the user thread and read after Run has joined it; the join orders the two
    // accesses, so no lock is needed.
    bool asked = false;
    const auto outcome = Run(r, result, [&] {
        FocusWindow("Save zolv test");
        // Accepts the suggested name a.mp3, which SetUp has created, and so provokes the overwrite
        // question.
        RunTool({"xdotool", "key", "Return"});
        // The question is a second zenity window, transient for the chooser.
        std::string prompt;
        // Polls the visible zenity windows until one names a parent in WM_TRANSIENT_FOR. That
        // property tells the question from the chooser, as both have the same class.
        asked = zolv::testing::XServer::WaitUntil([&] {
            std::string ids;
            RunTool({"xdotool", "search", "--onlyvisible", "--class", "zenity"}, &ids);
            for (std::size_t at = 0; at < ids.size();) {
                // Clamping npos to the size handles a last line without a newline. For "12\n34\n"
                // the ids span 0 to 2 and 3 to 5; the next start, 6, ends the loop.
                const std::size_t end = std::min(ids.find('\n', at), ids.size());
                std::string id = ids.substr(at, end - at), props;
                at = end + 1;
                if (!id.empty() && RunTool({"xprop", "-id", id, "WM_TRANSIENT_FOR"}, &props) == 0 &&
                    props.find("window id") != std::string::npos) {
                    prompt = id;
                    return true;
                }
            }
            return false;
        });
        if (!asked) {
            // Closes the chooser when no question appeared; otherwise RunFileDialog would go on
            // waiting and the test would hang instead of failing.
            RunTool({"xdotool", "key", "Escape"});
            return;
        }
        // "Replace" is the right one of the two buttons along the question's bottom.
        std::string geometry;
        RunTool({"xdotool", "getwindowgeometry", "--shell", prompt}, &geometry);
        // Reads a number from the tool's KEY=value lines; stoi stops at the line's end, and a
        // missing key gives 0.
        auto value = [&](const std::string& key) {
            const auto at = geometry.find(key + "=");
            return at == std::string::npos ? 0 : std::stoi(geometry.substr(at + key.size() + 1));
        };
        // The coordinates are relative to the question's window: for 400 by 150 the click lands at
        // 300, 132, in the right half and 18 pixels above the bottom edge.
        RunTool({"xdotool", "mousemove", "--window", prompt, std::to_string(value("WIDTH") * 3 / 4),
                 std::to_string(value("HEIGHT") - 18), "click", "1"});
    });
    EXPECT_TRUE(asked) << "no overwrite question";
    ASSERT_EQ(outcome, FileDialogOutcome::Chosen);
    EXPECT_EQ(Utf8(result.files), std::vector<std::string>{(dir_ / "a.mp3").string()});
}

// The portal path against the stand-in; it logs what it was asked.
class PortalDialog : public ::testing::Test {
protected:
    void SetUp() override {
        ZOLV_REQUIRE_TOOL("dbus-daemon");
        dir_ = MakeTempDir("portal");
        log_ = dir_ / "calls";
        bus_ = std::make_unique<dbustest::PrivateBus>(dir_);
        ASSERT_FALSE(bus_->Address().empty()) << "dbus-daemon did not start";
        // Set only once the bus has an address, so that RunFileDialog connects to the private bus
        // and not to the user's session.
        session_ = std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", bus_->Address());
    }
    void TearDown() override {
        portal_.reset();
        bus_.reset();
        fs::remove_all(dir_);
    }
    void StartPortal(const std::string& answer) {
        portal_ = std::make_unique<ipctest::Child>(
            "/usr/bin/python3", std::vector<std::string>{ZOLV_TEST_SOURCE_DIR "/data/portal_standin.py",
                                                         log_.string(), bus_->Address(), answer});
        ASSERT_EQ(portal_->Read(), "ready");
    }
    // A log not yet written reads as empty, so it can be polled before the first call arrives.
    std::string Log() { return fs::exists(log_) ? ReadFileBytes(log_) : std::string(); }

    fs::path dir_, log_;
    std::unique_ptr<dbustest::PrivateBus> bus_;
    std::unique_ptr<ScopedEnv> session_;
    std::unique_ptr<ipctest::Child> portal_;
};

TEST_F(PortalDialog, OpenHandsOverOptionsAndTakesTheAnswer) {
    StartPortal("choose");
    FileDialogRequest r = AudioRequest();
    r.multiSelect = true;
    r.folder = u"/music";
    // Counts from zero, so this is "Ogg files"; it must appear in the log as current_filter and
    // return as the result's index.
    r.filterIndex = 1;
    r.backend = FileDialogBackend::Portal;
    FileDialogResult result;
    ASSERT_EQ(shell::RunFileDialog(r, result), FileDialogOutcome::Chosen);
    EXPECT_EQ(Utf8(result.files), (std::vector<std::string>{"/tmp/with space.mp3", "/tmp/b.ogg"}));
    EXPECT_EQ(result.filterIndex, 1);
    const std::string log = Log();
    // Unlike on zenity's command line, the name "A|B" reaches the portal with its bar intact.
    EXPECT_NE(log.find("OpenFile title=Add files current_filter=Ogg files current_folder=/music "
                       "filters=Audio=*.mp3,*.ogg;Ogg files=*.ogg;A|B=*.wav"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("modal=true multiple=true"), std::string::npos) << log;
}

TEST_F(PortalDialog, SaveSendsTheNameAndCancelGivesNothing) {
    StartPortal("cancel");
    // The backend is left at the request's default; the logged SaveFile shows that this default
    // uses a portal when one answers.
    FileDialogRequest r = AudioRequest();
    r.save = true;
    r.fileName = u"list.m3u";
    FileDialogResult result;
    EXPECT_EQ(shell::RunFileDialog(r, result), FileDialogOutcome::Cancelled);
    EXPECT_TRUE(result.files.empty());
    EXPECT_NE(Log().find("SaveFile title=Add files current_filter=Audio current_name=list.m3u"),
              std::string::npos)
        << Log();
}

TEST_F(PortalDialog, GivingUpClosesTheRequest) {
    StartPortal("hold");
    FileDialogRequest r = AudioRequest();
    r.backend = FileDialogBackend::Portal;
    FileDialogResult result;
    // A message is queued before the dialog starts, and the first callback posts another, so the
    // thread has one waiting ahead of both calls. The first call returns true, the second returns
    // false and gives up.
    PostThreadMessageW(GetCurrentThreadId(), WM_USER, 0, 0);
    int pumped = 0;
    EXPECT_EQ(shell::RunFileDialog(r, result,
                                   [&] {
                                       return ++pumped > 1
                                                  ? false
                                                  : (PostThreadMessageW(GetCurrentThreadId(), WM_USER, 0, 0),
                                                     true);
                                   }),
              FileDialogOutcome::Cancelled);
    EXPECT_TRUE(dbustest::ServeUntil([&] { return Log().find("Close") != std::string::npos; })) << Log();
}

// The bus runs but StartPortal is not called. A portal that was explicitly requested must then
// fail, not turn into a zenity dialog.
TEST_F(PortalDialog, WithoutAPortalThereIsNoPortalDialog) {
    FileDialogRequest r = AudioRequest();
    r.backend = FileDialogBackend::Portal;
    FileDialogResult result;
    EXPECT_EQ(shell::RunFileDialog(r, result), FileDialogOutcome::Failed);
}

} // namespace
