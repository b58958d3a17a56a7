/*
 * Tests the shell layer against the conventions of a Linux desktop, from user folders, links and
 * the trash to D-Bus requests, item identifier lists and icons. The tests work in temporary
 * folders and steer the code through environment variables, many of them set for a limited time by
 * ScopedEnv. RecordingOpener and PrivateBus take the desktop's place and log what reaches them.
 * Their Calls methods return the log and delete it, so a check sees what came since the previous
 * one. Where a system tool can answer the same question, its output is the reference.
 */
#include "runtime/foundation/VUX.Shell.h"

#include "platform/gdi/Gdi.h"
#include "platform/rtl/UnicodeConv.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.Registry.h"
#include "runtime/foundation/tests/FileTestSupport.h"
#include "testing/TestSupport.h"

#include "platform/win/tests/IpcChild.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// HOME must be set, because a std::string cannot be built from the null pointer getenv returns
// otherwise.
std::string Home() {
    return std::getenv("HOME");
}

// A newline at the end adds no empty line, and empty text gives an empty vector.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

using zolv::testing::ScopedEnv;

// xdg-open replaced by a script that writes each argument on a line of its log, then "--".
class RecordingOpener {
public:
    RecordingOpener()
        : dir_(MakeTempDir("opener")), log_(dir_ / "log"),
          path_("PATH", dir_.string() + ":" + std::getenv("PATH")), logEnv_("ZOLV_OPEN_LOG", log_.string()) {
        // The script appends, so several calls gather in one log. ZOLV_OPEN_EXIT chooses its exit
        // code, which is 0 when the variable is unset.
        WriteFileBytes(dir_ / "xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> "
                                          "\"$ZOLV_OPEN_LOG\"\necho -- >> \"$ZOLV_OPEN_LOG\"\n"
                                          "exit ${ZOLV_OPEN_EXIT:-0}\n");
        // Without the executable bit the search through PATH would pass over the script and go on
        // to a real xdg-open.
        fs::permissions(dir_ / "xdg-open", fs::perms::owner_all);
    }
    // The argument vectors since the last call.
    std::vector<std::vector<std::string>> Calls() {
        // The last vector is the one being filled, and "--" closes it by opening another. The log
        // a, --, b, -- thus gives {a}, {b} and an empty vector, which is dropped at the end.
        // Without a log the one starting vector is dropped and the result is empty.
        std::vector<std::vector<std::string>> calls(1);
        for (const std::string& l : Lines(fs::exists(log_) ? ReadFileBytes(log_) : std::string()))
            if (l == "--")
                calls.emplace_back();
            else
                calls.back().push_back(l);
        calls.pop_back();
        fs::remove(log_);
        return calls;
    }
    const fs::path& Dir() const { return dir_; }

private:
    // These come before the ScopedEnv members because members are initialised in order of
    // declaration and the variables' values are built from both paths.
    fs::path dir_, log_;
    ScopedEnv path_, logEnv_;
};

using Calls = std::vector<std::vector<std::string>>;

// What a writer sends until it closes (a generous deadline fails instead of hanging).
std::string ReadUntilClosed(int fd) {
    std::string out;
    // A read of 0 bytes has two meanings on a FIFO: no writer yet, or the writer has closed. The
    // flag is set with the first data, and from then on 0 is the end. A writer that closes without
    // sending anything is not noticed and runs into the deadline.
    bool opened = false;
    // The counter adds up idle milliseconds, 100 for a poll without result and 10 for a pause, so
    // time spent receiving does not count against the 30 seconds.
    for (int waited = 0; waited < 30000;) {
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, 100);
        if (r == 0) {
            waited += 100;
            continue;
        }
        char buf[512];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, std::size_t(n));
            opened = true;
        } else if (n == 0 && opened) {
            break;
        } else if (n == 0) {
            ::poll(nullptr, 0, 10); // no writer yet: a FIFO reads as ended until one opens it
            waited += 10;
        }
    }
    return out;
}

} // namespace

TEST(Shell, SpecialFoldersAreTheXdgUserFolders) {
    ZOLV_REQUIRE_TOOL("xdg-user-dir");
    const fs::path config = std::getenv("XDG_CONFIG_HOME");
    // The first folder uses $HOME and the second has escaped quotes, so both the expansion and the
    // unescaping of this format are needed to pass.
    WriteFileBytes(config / "user-dirs.dirs", "# written by a test\n"
                                              "XDG_MUSIC_DIR=\"$HOME/Musik\"\n"
                                              "XDG_DOCUMENTS_DIR=\"/srv/docs \\\"x\\\"\"\n");
    std::string tool;
    ASSERT_EQ(zolv::testing::RunTool({"xdg-user-dir", "MUSIC"}, &tool), 0);
    // The tool prints the folder without a slash at the end, while the Shell functions return one.
    // The next check uses a path put together by hand, so it does not depend on the tool.
    EXPECT_EQ(ShellGetMyMusic(), rtl::Utf8ToUtf16(tool.substr(0, tool.find('\n')) + "/"));
    EXPECT_EQ(ShellGetMyMusic(), rtl::Utf8ToUtf16(Home() + "/Musik/"));
    EXPECT_EQ(ShellGetMyDocuments(), u"/srv/docs \"x\"/");
    EXPECT_EQ(ShellGetDesktop(), rtl::Utf8ToUtf16(Home() + "/Desktop/")); // unset: the default
    EXPECT_EQ(ShellGetAppData(), W(config) + u"/");
    EXPECT_EQ(ShellGetProgramsMenu(),
              rtl::Utf8ToUtf16(std::string(std::getenv("XDG_DATA_HOME")) + "/applications/"));
    EXPECT_EQ(ShellGetNetWork(), WideTempPath()); // no counterpart
    EXPECT_EQ(ShellSystem32Dir(), u"/usr/lib/");
    EXPECT_EQ(ShellGetWindows(), u"/usr/");
    // The namespace test writes the same file in the same configuration folder, so this test's
    // folders must not stay behind.
    fs::remove(config / "user-dirs.dirs");
}

TEST(Shell, LinksAreSymbolicLinksAndResolveBack) {
    const fs::path dir = MakeTempDir("links");
    WriteFileBytes(dir / "target file.mp3", "x");
    const UnicodeString target = W(dir / "target file.mp3");
    EXPECT_TRUE(ShellCreateLink(W(dir / "song.lnk"), target));
    EXPECT_TRUE(fs::is_symlink(dir / "song.lnk"));
    // The link holds the full path of its target, so it does not depend on the folder it lies in.
    EXPECT_EQ(fs::read_symlink(dir / "song.lnk"), dir / "target file.mp3");
    EXPECT_EQ(ShellParseLink(W(dir / "song.lnk")), target);

    // A missing target makes nothing.
    EXPECT_FALSE(ShellCreateLink(W(dir / "none.lnk"), W(dir / "missing.mp3")));
    // symlink_status looks at the link itself. A plain exists would follow a dangling link and
    // call it absent, hiding the very thing this looks for.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "none.lnk")));
    // A link is replaced; a user's file of that name is not.
    WriteFileBytes(dir / "other.mp3", "y");
    EXPECT_TRUE(ShellCreateLink(W(dir / "song.lnk"), W(dir / "other.mp3")));
    EXPECT_EQ(ShellParseLink(W(dir / "song.lnk")), W(dir / "other.mp3"));
    WriteFileBytes(dir / "notes.txt", "keep me");
    EXPECT_FALSE(ShellCreateLink(W(dir / "notes.txt"), target));
    EXPECT_EQ(ReadFileBytes(dir / "notes.txt"), "keep me");

    // Links others made: a relative symbolic link, a freedesktop link file.
    fs::create_symlink("target file.mp3", dir / "relative");
    // The link stores a bare name. It is resolved against the folder of the link and comes back as
    // a full path.
    EXPECT_EQ(ShellParseLink(W(dir / "relative")), target);
    // The address in a link file is percent-encoded, so %20 has to become the space in "target
    // file.mp3" again.
    WriteFileBytes(dir / "link.desktop", "[Desktop Entry]\nName=Song\nType=Link\nURL=file://" +
                                             (dir / "target%20file.mp3").string() + "\n");
    UnicodeString resolved;
    EXPECT_TRUE(ShellParseLink(W(dir / "link.desktop"), resolved));
    EXPECT_EQ(resolved, target);
    // An ordinary file is not a link, so the form with an output argument returns false. The other
    // form answers with empty text.
    EXPECT_FALSE(ShellParseLink(W(dir / "notes.txt"), resolved));
    EXPECT_EQ(ShellParseLink(W(dir / "missing.lnk")), u"");
}

TEST(Shell, DeletingWithUndoMovesIntoTheTrash) {
    const fs::path dir = MakeTempDir("trash");
    const fs::path trash = fs::path(std::getenv("XDG_DATA_HOME")) / "Trash";
    // The space and the two-byte é test both file naming and the encoding in the info file.
    WriteFileBytes(dir / "a b\xc3\xa9.mp3", "1");
    EXPECT_TRUE(ShellDeleteFile(W(dir / "a b\xc3\xa9.mp3")));
    EXPECT_FALSE(fs::exists(dir / "a b\xc3\xa9.mp3"));
    EXPECT_EQ(ReadFileBytes(trash / "files" / "a b\xc3\xa9.mp3"), "1");
    const std::vector<std::string> info = Lines(ReadFileBytes(trash / "info" / "a b\xc3\xa9.mp3.trashinfo"));
    ASSERT_EQ(info.size(), 3u);
    EXPECT_EQ(info[0], "[Trash Info]");
    // In the info file the space becomes %20 and the bytes C3 A9 become %C3%A9, while slashes
    // stay. The temporary folder's path is expected unchanged, so it must not need encoding
    // itself.
    EXPECT_EQ(info[1], "Path=" + dir.string() + "/a%20b%C3%A9.mp3");
    // The time differs from run to run, so the length alone is compared: 13 characters of key and
    // 19 of date and time make 32.
    EXPECT_EQ(info[2].size(), std::string("DeletionDate=2024-01-01T12:00:00").size());

    // A second file of the same name keeps its type at the end; a folder given with a trailing
    // delimiter goes whole.
    WriteFileBytes(dir / "a b\xc3\xa9.mp3", "2");
    fs::create_directories(dir / "album" / "cd1");
    WriteFileBytes(dir / "album" / "cd1" / "t.flac", "3");
    EXPECT_TRUE(ShellDeleteFile(W(dir / "a b\xc3\xa9.mp3")));
    EXPECT_TRUE(ShellDeleteDirectory(W(dir / "album") + u"/", {sofCanUndo}));
    // The name is taken since the first deletion, so a 2 goes in before the extension. At the very
    // end it would hide the file's type.
    EXPECT_EQ(ReadFileBytes(trash / "files" / "a b\xc3\xa9.2.mp3"), "2");
    EXPECT_EQ(ReadFileBytes(trash / "files" / "album" / "cd1" / "t.flac"), "3");
    EXPECT_FALSE(fs::exists(dir / "album"));

    // trash-cli reads our Trash as its own.
    ZOLV_REQUIRE_TOOL("trash-list");
    std::string listed;
    ASSERT_EQ(zolv::testing::RunTool({"trash-list"}, &listed), 0); // reads $XDG_DATA_HOME/Trash
    EXPECT_NE(listed.find(dir.string() + "/a b\xc3\xa9.mp3\n"), std::string::npos) << listed;
    EXPECT_NE(listed.find(dir.string() + "/album\n"), std::string::npos) << listed;

    // Without undo it is gone for good.
    fs::create_directories(dir / "gone" / "sub");
    WriteFileBytes(dir / "gone" / "sub" / "x", "4");
    // Without sofCanUndo the folder is deleted instead of moved, so nothing of that name may turn
    // up in the trash.
    EXPECT_TRUE(ShellDeleteDirectory(W(dir / "gone"), {sofNoConfirmation}));
    EXPECT_FALSE(fs::exists(dir / "gone"));
    EXPECT_FALSE(fs::exists(trash / "files" / "gone"));
    EXPECT_FALSE(ShellDeleteFile(W(dir / "missing")));
    EXPECT_EQ(ShellLastErrorCode(), Integer(ERROR_FILE_NOT_FOUND));
}

TEST(Shell, CopiesMovesAndRenamesWithoutLosingFiles) {
    const fs::path dir = MakeTempDir("fileops");
    TVUXStringList files;
    for (const char* n : {"1.mp3", "2.mp3", "3.mp3"}) {
        // Each file contains its own name, so a later read shows which file arrived and whether it
        // was overwritten.
        WriteFileBytes(dir / n, n);
        files.Add(W(dir / n));
    }
    // Three names in one operation: the missing destination is made a folder.
    EXPECT_TRUE(ShellCopyFiles(&files, W(dir / "copy"), {sofNoDialog}));
    for (const char* n : {"1.mp3", "2.mp3", "3.mp3"})
        EXPECT_EQ(ReadFileBytes(dir / "copy" / n), n);

    // An existing target is replaced only without questions.
    WriteFileBytes(dir / "copy" / "2.mp3", "edited");
    // With sofNoDialog the question about replacing cannot be asked and counts as refused: the
    // call fails as cancelled and the edited file survives. sofNoConfirmation below answers yes
    // instead.
    EXPECT_FALSE(ShellCopyFiles(&files, W(dir / "copy"), {sofNoDialog}));
    EXPECT_EQ(ShellLastErrorCode(), DE_OPCANCELLED);
    EXPECT_EQ(ReadFileBytes(dir / "copy" / "2.mp3"), "edited");
    EXPECT_TRUE(ShellCopyFiles(&files, W(dir / "copy"), {sofNoConfirmation}));
    EXPECT_EQ(ReadFileBytes(dir / "copy" / "2.mp3"), "2.mp3");

    EXPECT_TRUE(ShellMoveFiles(&files, W(dir / "moved"), {sofNoConfirmation}));
    EXPECT_FALSE(fs::exists(dir / "1.mp3"));
    EXPECT_EQ(ReadFileBytes(dir / "moved" / "3.mp3"), "3.mp3");

    // Folders: a copy into an existing folder lands inside it, one into itself is refused.
    EXPECT_TRUE(ShellCopyDirectory(W(dir / "copy"), W(dir / "moved"), {}));
    EXPECT_EQ(ReadFileBytes(dir / "moved" / "copy" / "1.mp3"), "1.mp3");
    EXPECT_FALSE(ShellCopyDirectory(W(dir / "copy"), W(dir / "copy" / "inner"), {}));
    EXPECT_EQ(ShellLastErrorCode(), DE_DESTSUBTREE);
    // Here the destination does not exist, so the folder takes that name. Had it existed, the
    // folder would have landed inside, as with the copy above.
    EXPECT_TRUE(ShellMoveDirectory(W(dir / "copy"), W(dir / "album"), {}));
    EXPECT_TRUE(fs::exists(dir / "album" / "2.mp3"));
    EXPECT_TRUE(ShellRenameDirectory(W(dir / "album") + u"/", W(dir / "Album 2") + u"/"));
    EXPECT_TRUE(fs::exists(dir / "Album 2" / "2.mp3"));
    // Renaming onto an existing folder is refused, unlike copying, which goes inside it. The check
    // below shows that the folder in the way kept its contents.
    EXPECT_FALSE(ShellRenameDirectory(W(dir / "Album 2"), W(dir / "moved")));
    EXPECT_EQ(ShellLastErrorCode(), Integer(ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(fs::exists(dir / "moved" / "copy"));
    EXPECT_FALSE(ShellCopyDirectory(W(dir / "nothing"), W(dir / "x"), {}));
    EXPECT_EQ(ShellLastErrorCode(), Integer(ERROR_FILE_NOT_FOUND));
}

TEST(Shell, OpeningHandsOneArgumentToTheOpenerAndNothingElse) {
    RecordingOpener opener;
    const fs::path dir = MakeTempDir("open");
    // As a bare word this name would look like an option, and a command shell would split it at
    // the semicolon. It must arrive as one full path.
    WriteFileBytes(dir / "-rf; x.mp3", "x");

    EXPECT_TRUE(ShellExecuteURL(u"example.com/a b"));
    // A folder that exists is handed over as a plain path and gets no scheme.
    EXPECT_TRUE(ShellExecuteURL(W(dir)));
    EXPECT_TRUE(ShellExecute(u"https://example.com/?q=1;rm -rf ~&x=$(id)"));
    EXPECT_TRUE(ShellExecute(u"mailto:someone@example.com"));
    EXPECT_TRUE(ShellExecute(W(dir / "-rf; x.mp3")));
    // A file address is turned back into a path, with %3B becoming the semicolon and %20 the
    // space. The opener therefore gets the same argument as in the call before.
    EXPECT_TRUE(ShellExecute(rtl::Utf8ToUtf16("file://" + dir.string() + "/-rf%3B%20x.mp3")));
    EXPECT_EQ(opener.Calls(), (Calls{{"http://example.com/a b"},
                                     {dir.string()},
                                     {"https://example.com/?q=1;rm -rf ~&x=$(id)"},
                                     {"mailto:someone@example.com"},
                                     {(dir / "-rf; x.mp3").string()},
                                     {(dir / "-rf; x.mp3").string()}}));

    // Never a program by name, another scheme or a missing file.
    EXPECT_FALSE(ShellExecuteURL(u""));
    EXPECT_FALSE(ShellExecute(u"xterm"));
    EXPECT_FALSE(ShellExecute(u"javascript:alert(1)"));
    EXPECT_FALSE(ShellExecute(u"smb://server/share"));
    EXPECT_FALSE(ShellExecute(W(dir / "missing.mp3")));
    // A line break would also split one argument into two lines of the log.
    EXPECT_FALSE(ShellExecute(u"http://example.com/\nsecond line"));
    // An empty log shows that the opener was not even started for these.
    EXPECT_EQ(opener.Calls(), Calls{});

    // An opener that fails is a failure.
    {
        ScopedEnv fail("ZOLV_OPEN_EXIT", "4");
        // The opener's exit code can reach the result only if the call waits for it. That is also
        // why the log is complete when Calls reads it.
        EXPECT_FALSE(ShellExecute(u"https://example.com/"));
    }
    // The failed opener has logged its argument too. The result is dropped here, as the call is
    // made to clear the log for the check at the end.
    opener.Calls();

    // Parameters go to a program given by its path, as its own arguments. It runs on its own;
    // it answers through a FIFO.
    WriteFileBytes(dir / "tool",
                   "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n");
    fs::permissions(dir / "tool", fs::perms::owner_all);
    // The script writes to its own path with .args added. The FIFO has to exist under that name
    // beforehand, or the script would create an ordinary file there.
    ASSERT_EQ(::mkfifo((dir / "tool.args").c_str(), 0600), 0);
    // O_NONBLOCK lets the open return although there is no writer yet. With the reading end open
    // before the tool starts, the script does not block on opening its side.
    const int fifo = ::open((dir / "tool.args").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fifo, 0);
    // Double quotes hold "two words" together as one argument and are removed, while $(id) stays
    // plain text because no shell expands it.
    EXPECT_TRUE(ShellExecute(W(dir / "tool"), u"/ADD \"two words\" $(id)"));
    EXPECT_EQ(Lines(ReadUntilClosed(fifo)), (std::vector<std::string>{"/ADD", "two words", "$(id)"}));
    ::close(fifo);
    EXPECT_EQ(opener.Calls(), Calls{});
}

namespace {

// A private bus with the stand-in services; both bus addresses point at it for the test.
class PrivateBus {
public:
    PrivateBus() : dir_(MakeTempDir("dbus")), log_(dir_ / "calls") {
        WriteFileBytes(dir_ / "bus.conf",
                       "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                       " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig><type>session</type><listen>unix:path=" +
                           (dir_ / "bus").string() +
                           "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                           "<allow own=\"*\"/></policy></busconfig>\n");
        // With --nofork the daemon stays our direct child, and --print-address=1 makes it write
        // its address to standard output, where Read picks it up.
        daemon_ = std::make_unique<ipctest::Child>(
            "/usr/bin/dbus-daemon", std::vector<std::string>{"--config-file=" + (dir_ / "bus.conf").string(),
                                                             "--nofork", "--print-address=1"});
        address_ = daemon_->Read();
        // The address is known only once the daemon runs, so the variables sit behind pointers and
        // are set here instead of in the initialiser list.
        session_ = std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", address_);
        system_ = std::make_unique<ScopedEnv>("DBUS_SYSTEM_BUS_ADDRESS", address_);
    }
    // Other output, or none, means that the daemon did not come up.
    bool Ready() const { return address_.rfind("unix:", 0) == 0; }
    // Starts the stand-ins ("filemanager", "logind"); true once they own their names.
    bool Start(const std::vector<std::string>& services) {
        // The script expects the log file first, then the bus address, then the names of the
        // services to play.
        std::vector<std::string> args{ZOLV_TEST_SOURCE_DIR "/data/dbus_standins.py", log_.string(), address_};
        args.insert(args.end(), services.begin(), services.end());
        // A new process joins those already running, so the file manager can be added later beside
        // logind.
        services_.push_back(std::make_unique<ipctest::Child>("/usr/bin/python3", args));
        return services_.back()->Read() == "ready";
    }
    // The daemon keeps running, so calls made afterwards reach a bus on which nobody owns the
    // names.
    void StopServices() { services_.clear(); }
    std::vector<std::string> Calls() {
        auto lines = Lines(fs::exists(log_) ? ReadFileBytes(log_) : std::string());
        fs::remove(log_);
        return lines;
    }

private:
    fs::path dir_, log_;
    // Members are destroyed in reverse order: the variables go first, then the services, then the
    // daemon, so the services end while their bus still exists.
    std::unique_ptr<ipctest::Child> daemon_;
    std::vector<std::unique_ptr<ipctest::Child>> services_;
    std::string address_;
    std::unique_ptr<ScopedEnv> session_, system_;
};

} // namespace

TEST(Shell, FileManagerAndLogindAreAskedOverDBus) {
    ZOLV_REQUIRE_TOOL("dbus-daemon");
    RecordingOpener opener;
    PrivateBus bus;
    ASSERT_TRUE(bus.Ready());
    const fs::path dir = MakeTempDir("jump dir");
    WriteFileBytes(dir / "song #1.mp3", "x");

    // Without a file manager on the bus, the file's folder is opened.
    ASSERT_TRUE(bus.Start({"logind"}));
    EXPECT_TRUE(ShellJumpToFile(W(dir / "song #1.mp3")));
    // The opener gets the folder and not the file, which it would otherwise start playing or
    // showing.
    EXPECT_EQ(opener.Calls(), Calls{{dir.string()}});
    ASSERT_TRUE(bus.Start({"filemanager"}));
    EXPECT_TRUE(ShellJumpToFile(W(dir / "song #1.mp3")));
    EXPECT_TRUE(ShellJumpToFile(u"https://example.com/x")); // an address is opened
    EXPECT_FALSE(ShellJumpToFile(W(dir / "missing.mp3")));
    EXPECT_FALSE(ShellJumpToFile(u""));
    // The expected address is encoded here independently of the code under test. Letters, digits
    // and -_.~/ stay, other bytes become % and two hex digits: "song #1.mp3" turns into
    // "song%20%231.mp3". A bare # would begin a fragment and cut the name short.
    std::string uri = "file://";
    for (unsigned char c : (dir / "song #1.mp3").string())
        if (std::isalnum(c) || std::strchr("-_.~/", c))
            uri += char(c);
        else
            uri += "%" + std::string(1, "0123456789ABCDEF"[c >> 4]) + "0123456789ABCDEF"[c & 15];
    // A single entry shows that the web address, the missing file and the empty name did not reach
    // the file manager.
    EXPECT_EQ(bus.Calls(), std::vector<std::string>{"ShowItems " + uri + " startup="});
    EXPECT_EQ(opener.Calls(), Calls{{"https://example.com/x"}});

    EXPECT_TRUE(ShellShutdown(sdPowerOff));
    EXPECT_TRUE(ShellShutdown(sdReboot));
    EXPECT_TRUE(ShellShutdown(sdSleep));
    EXPECT_TRUE(ShellShutdown(sdHibernate));
    EXPECT_TRUE(ShellShutdown(sdLogOff));
    // The first four actions are one call each, with True as the argument. Logging off takes two:
    // the session is looked up by our own process number, then the object returned for it is told
    // to terminate.
    EXPECT_EQ(bus.Calls(),
              (std::vector<std::string>{"PowerOff True", "Reboot True", "Suspend True", "Hibernate True",
                                        "GetSessionByPID " + std::to_string(::getpid()),
                                        "Terminate /org/freedesktop/login1/session/_31"}));
    // Nobody to ask: false.
    bus.StopServices();
    EXPECT_FALSE(ShellShutdown(sdPowerOff));
    // This is a different failure from the one before: there the bus answered without the service,
    // here the connection itself cannot be made.
    ScopedEnv noBus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string());
    EXPECT_FALSE(ShellShutdown(sdSleep));
}

TEST(Shell, DiskSpaceAgreesWithDf) {
    ZOLV_REQUIRE_TOOL("df");
    const fs::path dir = MakeTempDir("space");
    // Others write to the disk meanwhile: df's figure must lie between ours before and after.
    Int64 before = 0, after = 0, total = 0;
    ASSERT_TRUE(ShellDriveFree(W(dir), before, total));
    std::string out;
    // The option -B1 gives bytes, and naming the columns fixes their order.
    ASSERT_EQ(zolv::testing::RunTool({"df", "-B1", "--output=avail,size", dir.string()}, &out), 0);
    after = ShellDriveFree(W(dir));
    // The first line is df's heading, so the figures are on the second. If that is missing, at()
    // throws and the test fails.
    std::istringstream in(Lines(out).at(1));
    Int64 avail = 0, size = 0;
    in >> avail >> size;
    EXPECT_EQ(total, size);
    // The margin is 16 MiB, or 16,777,216 bytes, for writes that came and went between the
    // measurements. Free space can move either way, hence min and max below.
    const Int64 slack = Int64(16) << 20;
    EXPECT_GE(avail, std::min(before, after) - slack);
    EXPECT_LE(avail, std::max(before, after) + slack);
    EXPECT_EQ(ShellDriveFree(u"/nonexistent/folder"), -1);
    // There are no drive letters here, so asking by letter gives the same -1 as a folder that does
    // not exist.
    EXPECT_EQ(ShellDriveFree(u'C'), -1);
    EXPECT_EQ(ShellDriveTypeFromFileName(u"C:\\Music\\a.mp3"), DRIVE_NO_ROOT_DIR);
    EXPECT_EQ(ShellDriveTypeFromFileName(u"/home/a.mp3"), 0u);
}

namespace {

// A list of our items built by hand: the sizes are 4 + the name's bytes.
std::string RawList(const std::vector<std::pair<char, std::string>>& items) {
    // An item is a two-byte size with the low byte first, then 'Z', the kind and the name; the
    // size counts itself. {'D', "a"} gives 05 00 Z D a. Two zero bytes end the list, and an empty
    // list is just those two.
    std::string out;
    for (auto& [kind, name] : items) {
        const std::size_t cb = name.size() + 4;
        out += char(cb & 0xFF);
        out += char(cb >> 8);
        out += 'Z';
        out += kind;
        out += name;
    }
    out += std::string(2, '\0');
    return out;
}
// The result points into the string, which has to outlive it and stay unchanged.
LPCITEMIDLIST AsList(const std::string& bytes) {
    return reinterpret_cast<LPCITEMIDLIST>(bytes.data());
}
// The size includes the two closing zero bytes, so the result compares directly with what RawList
// builds.
std::string Bytes(LPCITEMIDLIST list) {
    return std::string(reinterpret_cast<const char*>(list), std::size_t(TPIDLHelper::GetPIDLSize(list)));
}

} // namespace

TEST(Shell, ItemIdListsKeepTheShellsLayout) {
    LPITEMIDLIST desktop = TPIDLHelper::GetDesktopPIDL();
    EXPECT_EQ(TPIDLHelper::GetPIDLSize(desktop), 2);
    EXPECT_EQ(TPIDLHelper::GetPIDLSize(nullptr), 0);
    // Null comes when the list is already at its end. After the last item the end mark itself is
    // returned, which is what stops the loop in Chain.
    EXPECT_EQ(TPIDLHelper::GetNextPIDL(desktop), nullptr);

    const std::string three = RawList({{'R', "/mu"}, {'D', "a"}, {'F', "b.mp3"}});
    // The items take 4 + 3, 4 + 1 and 4 + 5 bytes, and the end mark adds 2, which makes 23.
    EXPECT_EQ(TPIDLHelper::GetPIDLSize(AsList(three)), 7 + 5 + 9 + 2);
    EXPECT_EQ(Bytes(TPIDLHelper::GetNextPIDL(AsList(three))), RawList({{'D', "a"}, {'F', "b.mp3"}}));

    // The ancestors: the desktop, then each longer prefix, not the list itself.
    TList* ancestors = TPIDLHelper::CreatePIDLList(AsList(three));
    ASSERT_EQ(ancestors->Count(), 3);
    EXPECT_EQ(Bytes(static_cast<LPCITEMIDLIST>(ancestors->Get(0))), std::string(2, '\0'));
    EXPECT_EQ(Bytes(static_cast<LPCITEMIDLIST>(ancestors->Get(1))), RawList({{'R', "/mu"}}));
    EXPECT_EQ(Bytes(static_cast<LPCITEMIDLIST>(ancestors->Get(2))), RawList({{'R', "/mu"}, {'D', "a"}}));
    // The entries go together with the list, and the caller's pointer is set to null.
    TPIDLHelper::DestroyPIDLList(ancestors);
    EXPECT_EQ(ancestors, nullptr);

    LPITEMIDLIST copy = TPIDLHelper::CopyPIDL(AsList(three));
    // This shortens the copy in place, so the original must not be a list that others still use.
    TPIDLHelper::StripLastID(copy);
    EXPECT_EQ(Bytes(copy), RawList({{'R', "/mu"}, {'D', "a"}}));
    const std::string tail = RawList({{'F', "c"}});
    LPITEMIDLIST joined = TPIDLHelper::ConcatPIDLs(copy, AsList(tail));
    EXPECT_EQ(Bytes(joined), RawList({{'R', "/mu"}, {'D', "a"}, {'F', "c"}}));
    // A null on either side counts as an empty list, and the result is still a list of its own.
    LPITEMIDLIST alone = TPIDLHelper::ConcatPIDLs(nullptr, AsList(tail));
    EXPECT_EQ(Bytes(alone), tail);
    LPITEMIDLIST onlyFirst = TPIDLHelper::ConcatPIDLs(copy, nullptr);
    EXPECT_EQ(Bytes(onlyFirst), Bytes(copy));
    // These five were handed out by the helper and must be released once each. The other lists
    // live in strings and must not be passed here.
    for (LPITEMIDLIST* l : {&copy, &joined, &alone, &onlyFirst, &desktop}) {
        TPIDLHelper::DisposePIDL(*l);
        EXPECT_EQ(*l, nullptr);
    }
}

TEST(Shell, ReturnedStringsOfEveryKind) {
    struct Case {
        const char* text;
        // A pair of question marks at the start is removed when digits stand between them, so
        // "?12?3 Disc" reads "123 Disc". With a letter between them, or without the second mark,
        // the text stays as it is.
        const char16_t* expected;
    } cases[] = {{"?12?3 Disc", u"123 Disc"}, {"?a?b", u"?a?b"}, {"?", u"?"}, {"plain", u"plain"}};
    for (const Case& c : cases) {
        STRRET r;
        r.uType = STRRET_CSTR;
        std::strncpy(r.cStr, c.text, sizeof r.cStr);
        UnicodeString text;
        EXPECT_TRUE(TPIDLHelper::StrRetToString(nullptr, r, text));
        EXPECT_EQ(text, c.expected) << c.text;
    }
    const std::string item = RawList({{'F', "name.mp3"}});
    STRRET offset;
    offset.uType = STRRET_OFFSET;
    // The offset counts from the start of the item: two size bytes, 'Z' and the kind make 4, where
    // the name begins.
    offset.uOffset = 4;
    UnicodeString text;
    EXPECT_TRUE(TPIDLHelper::StrRetToString(AsList(item), offset, text));
    EXPECT_EQ(text, u"name.mp3");
    // The item is 4 + 8 = 12 bytes long, so this offset must be refused instead of reading foreign
    // memory.
    offset.uOffset = 40; // past the item
    EXPECT_FALSE(TPIDLHelper::StrRetToString(AsList(item), offset, text));
    STRRET wide;
    // Three characters and the closing zero take 8 bytes in UTF-16.
    wide.pOleStr = static_cast<WideChar*>(CoTaskMemAlloc(8));
    std::memcpy(wide.pOleStr, u"?4?", 8);
    EXPECT_TRUE(TPIDLHelper::StrRetToString(nullptr, wide, text));
    EXPECT_EQ(text, u"4");
    // The conversion takes over the allocated text and clears the pointer, so the caller has
    // nothing left to free.
    EXPECT_EQ(wide.pOleStr, nullptr);
}

namespace {

std::vector<UnicodeString> Names(IShellFolder* folder, DWORD flags) {
    std::vector<UnicodeString> out;
    ComPtr<IEnumIDList> items;
    if (FAILED(folder->EnumObjects(nullptr, flags, items.Out()))) return out;
    LPITEMIDLIST item = nullptr;
    ULONG fetched = 0;
    // Each item fetched belongs to the caller and is released before the next one overwrites the
    // pointer. The loop ends at the first result other than S_OK.
    while (items->Next(1, &item, &fetched) == S_OK) {
        out.push_back(TPIDLHelper::GetDisplayName(folder, item, SHGDN_INFOLDER));
        TPIDLHelper::DisposePIDL(item);
    }
    return out;
}

// The icon's pixels as straight red, green, blue, alpha bytes, rows top-down.
std::string IconRgba(HICON icon) {
    // GetIconInfo hands out its own bitmaps, which have to be deleted here; the icon itself stays
    // with the caller.
    ICONINFO info;
    if (!GetIconInfo(icon, &info)) return {};
    BITMAPINFO bmi{};
    // Without a pixel buffer the call just fills in the header, which supplies the width and
    // height for the real read.
    GetDIBits(nullptr, info.hbmColor, 0, 0, nullptr, &bmi, DIB_RGB_COLORS);
    const int w = bmi.bmiHeader.biWidth, h = std::abs(bmi.bmiHeader.biHeight);
    // A negative height asks for the top row first; a positive one would deliver the picture
    // upside down.
    bmi.bmiHeader.biHeight = -h;
    bmi.bmiHeader.biBitCount = 32;
    std::vector<std::uint32_t> px(std::size_t(w) * std::size_t(h));
    const int rows = GetDIBits(nullptr, info.hbmColor, 0, UINT(h), px.data(), &bmi, DIB_RGB_COLORS);
    DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    if (rows != h) return {};
    std::string out;
    // A pixel is one number with alpha in the top byte, then red, green and blue: 0x80112233 comes
    // out as the bytes 11 22 33 80.
    for (std::uint32_t p : px) {
        out += char(p >> 16 & 0xFF);
        out += char(p >> 8 & 0xFF);
        out += char(p & 0xFF);
        out += char(p >> 24);
    }
    return out;
}

// The chain of shell folders down to a path, the way the shell tree walks it.
std::vector<std::unique_ptr<TVUXShellFolder>> Chain(const fs::path& path) {
    std::vector<std::unique_ptr<TVUXShellFolder>> chain;
    LPITEMIDLIST absolute = TPIDLHelper::GetFolderPIDL(nullptr, W(path));
    // An unknown path gives an empty chain, so callers check the size before they index into it.
    if (!absolute) return chain;
    TVUXShellFolder* parent = TVUXShellFolder::Root();
    for (LPCITEMIDLIST item = absolute; item->mkid.cb; item = TPIDLHelper::GetNextPIDL(item)) {
        // The item is cut out of the long list and given its own end mark, because a folder is
        // built from its parent and a list of one item.
        std::string one(reinterpret_cast<const char*>(item), item->mkid.cb);
        one += std::string(2, '\0');
        chain.push_back(std::make_unique<TVUXShellFolder>(parent, AsList(one)));
        // The parent is a plain pointer to an object held by unique_ptr, so it stays valid when
        // the vector grows.
        parent = chain.back().get();
    }
    TPIDLHelper::DisposePIDL(absolute);
    return chain;
}

} // namespace

TEST(Shell, TheNamespaceIsTheFileSystemBelowItsPlaces) {
    const fs::path home = Home();
    const fs::path config = std::getenv("XDG_CONFIG_HOME");
    WriteFileBytes(config / "user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Music\"\n");
    const fs::path album = home / "Music" / "Album";
    for (const char* d : {"Disc 10", "Disc 2", ".hidden", "Disc 2/inner"})
        fs::create_directories(album / d);
    WriteFileBytes(album / "cover.jpg", "x");
    fs::create_directory_symlink(album / "Disc 2", album / "Link");

    TVUXShellFolder* root = TVUXShellFolder::Root();
    EXPECT_EQ(root->GetDisplayName(), u"Computer");
    EXPECT_EQ(root->GetPath(), u"");
    EXPECT_TRUE(root->HasChildren());
    // The root holds places of the file system but has no path itself, so it is an ancestor
    // without being part of it.
    EXPECT_TRUE(root->GetStorageCapabilities().Contains(fscFileSystemAncestor));
    EXPECT_FALSE(root->GetStorageCapabilities().Contains(fscFileSystem));
    const std::vector<UnicodeString> places = Names(root->ShellFolder(), SHCONTF_FOLDERS);
    ASSERT_GE(places.size(), 3u);
    EXPECT_EQ(places[0], u"Home");
    EXPECT_EQ(places[1], u"Music");
    EXPECT_EQ(places[2], u"File System");

    // A path parses through its longest place: Music, then Album.
    auto chain = Chain(album / "Disc 2");
    // Home and File System also contain this path, but Music is the closest place. The chain is
    // therefore Music, Album, Disc 2.
    ASSERT_EQ(chain.size(), 3u);
    EXPECT_EQ(chain[0]->GetDisplayName(), u"Music");
    EXPECT_EQ(chain[1]->GetDisplayName(), u"Album");
    EXPECT_EQ(chain[2]->GetPath(), W(album / "Disc 2"));
    // The folder "inner" created above is the child that is found here.
    EXPECT_TRUE(chain[2]->HasChildren());
    EXPECT_TRUE(chain[2]->GetCapabilities().Contains(fcCanRename));
    EXPECT_FALSE(chain[0]->GetCapabilities().Contains(fcCanDelete)); // places stay
    const auto storage = chain[2]->GetStorageCapabilities();
    EXPECT_TRUE(storage.Contains(fscFileSystem) && storage.Contains(fscFolder) &&
                !storage.Contains(fscStream));
    EXPECT_FALSE(chain[2]->GetIsLibrary());
    TList* ancestors = TPIDLHelper::CreatePIDLList(chain[2]->AbsoluteID());
    // These are the desktop, Music and Album; the folder's own list is not among its ancestors.
    EXPECT_EQ(ancestors->Count(), 3);
    TPIDLHelper::DestroyPIDLList(ancestors);

    // The album's folders, hidden ones only when asked; folders before files, numbers by value.
    IShellFolder* albumFolder = chain[1]->ShellFolder();
    ASSERT_NE(albumFolder, nullptr);
    // Enumeration gives "Disc 10" before "Disc 2". The order by number comes from Compare, so a
    // sorted view has to use that. The symbolic link is listed because it leads to a folder.
    EXPECT_EQ(Names(albumFolder, SHCONTF_FOLDERS),
              (std::vector<UnicodeString>{u"Disc 10", u"Disc 2", u"Link"}));
    // The three folders are joined by .hidden and cover.jpg.
    EXPECT_EQ(Names(albumFolder, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN).size(), 5u);
    auto cover = Chain(album / "cover.jpg");
    auto disc10 = Chain(album / "Disc 10");
    auto link = Chain(album / "Link");
    ASSERT_EQ(cover.size(), 3u);
    ASSERT_EQ(disc10.size(), 3u);
    EXPECT_LT(chain[2]->Compare(disc10[2].get()), 0); // "Disc 2" before "Disc 10"
    EXPECT_LT(disc10[2]->Compare(cover[2].get()), 0);
    EXPECT_GT(cover[2]->Compare(chain[2].get()), 0);
    EXPECT_EQ(chain[2]->Compare(chain[2].get()), 0);
    EXPECT_TRUE(cover[2]->GetStorageCapabilities().Contains(fscStream));
    EXPECT_FALSE(cover[2]->HasChildren());
    EXPECT_TRUE(link[2]->GetStorageCapabilities().Contains(fscLink));

    // A rename follows into the identifiers; a taken name is refused.
    EXPECT_TRUE(disc10[2]->Rename(u"Disc 3"));
    EXPECT_TRUE(fs::is_directory(album / "Disc 3"));
    EXPECT_EQ(disc10[2]->GetPath(), W(album / "Disc 3"));
    EXPECT_EQ(disc10[2]->GetDisplayName(), u"Disc 3");
    EXPECT_FALSE(disc10[2]->Rename(u"Disc 2"));
    // A name containing a path would move the folder out of the album, so it is refused.
    EXPECT_FALSE(disc10[2]->Rename(u"../escape"));
    EXPECT_TRUE(fs::is_directory(album / "Disc 2"));

    // Icons come from one image list.
    HIMAGELIST list = ShellGetSystemImageList();
    ASSERT_NE(list, nullptr);
    const Integer index = chain[2]->GetImageIndex();
    EXPECT_GE(index, 0);
    EXPECT_LT(index, ImageList_GetImageCount(list));
    // Asking twice must give the same index, so the picture is not added to the list again on each
    // request.
    EXPECT_EQ(cover[2]->GetImageIndex(), cover[2]->GetImageIndex());

    EXPECT_EQ(TPIDLHelper::GetFolderPIDL(nullptr, W(album / "missing")), nullptr);
    EXPECT_EQ(TPIDLHelper::GetFolderPIDL(nullptr, u"relative/path"), nullptr);
    fs::remove(config / "user-dirs.dirs");
}

TEST(Shell, ForeignOrBrokenItemListsAreRefused) {
    IShellFolder* desktop = TVUXShellFolder::Root()->ShellFolder();
    // The last case states a size of 3, while the size field, 'Z' and the kind already need 4. Its
    // length is given explicitly because a zero byte would end the literal early.
    const std::string cases[] = {
        RawList({{'D', "tmp"}}),                // a part without its place
        RawList({{'R', "/tmp"}, {'D', ".."}}),  // climbing out
        RawList({{'R', "/tmp"}, {'F', "a/b"}}), // a path in a part
        RawList({{'R', "relative"}}),           // a place that is not absolute
        RawList({{'R', "/tmp/../etc"}}),        // dots inside a place
        RawList({{'X', "/tmp"}}),               // not a kind of ours
        std::string("\x03\x00Z\x00\x00", 5),    // an item shorter than its header
    };
    for (const std::string& c : cases) {
        STRRET name;
        // Naming and binding are separate ways into the folder, so each has to refuse the list by
        // itself.
        EXPECT_EQ(desktop->GetDisplayNameOf(AsList(c), SHGDN_FORPARSING, &name), E_INVALIDARG);
        ComPtr<IShellFolder> bound;
        EXPECT_TRUE(FAILED(desktop->BindToObject(AsList(c), nullptr, IShellFolder::IID,
                                                 reinterpret_cast<void**>(bound.Out()))));
    }
}

TEST(Shell, SmallIconsComeFromTheThemeOrTheBuiltInSet) {
    // A file type the theme has, compared with the theme's own picture.
    const fs::path adwaita = "/usr/share/icons/Adwaita/16x16/mimetypes/audio-x-generic.png";
    ZOLV_REQUIRE_TOOL("convert");
    ZOLV_REQUIRE(fs::exists(adwaita), "adwaita-icon-theme");
    const fs::path file = MakeTempDir("icons") / "song.mp3";
    // The file is created only after this check, so the path is still missing here.
    EXPECT_EQ(ShellGetIconHandle(W(file)), nullptr); // a missing file has none
    WriteFileBytes(file, "x");
    HICON icon = ShellGetIconHandle(W(file));
    ASSERT_NE(icon, nullptr);
    std::string expected;
    // The tool writes the picture as bare bytes in the order red, green, blue, alpha, the same
    // form that IconRgba returns.
    ASSERT_EQ(zolv::testing::RunTool({"convert", adwaita.string(), "-depth", "8", "rgba:-"}, &expected), 0);
    for (std::size_t i = 0; i + 3 < expected.size(); i += 4)
        if (expected[i + 3] == 0) expected.replace(i, 3, 3, '\0'); // no colour where nothing shows
    EXPECT_EQ(IconRgba(icon), expected);
    // The caller owns the icon handle and has to destroy it.
    DestroyIcon(icon);

    // Without any theme: the built-in page and folder, different from each other.
    ScopedEnv noThemes("XDG_DATA_DIRS", "/nonexistent");
    ScopedEnv noHome("XDG_DATA_HOME", "/nonexistent");
    HICON page = ShellGetIconHandle(W(file));
    HICON folder = ShellGetIconHandle(W(file.parent_path()));
    ASSERT_NE(page, nullptr);
    ASSERT_NE(folder, nullptr);
    // The built-in picture is 16 by 16 pixels of 4 bytes, 1024 in all. The check also catches an
    // empty result, which is what IconRgba returns on failure.
    EXPECT_EQ(IconRgba(page).size(), 16u * 16 * 4);
    EXPECT_NE(IconRgba(page), IconRgba(folder));
    DestroyIcon(page);
    DestroyIcon(folder);
}
