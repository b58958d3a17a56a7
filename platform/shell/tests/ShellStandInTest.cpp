// What the shell stand-in does beyond what the foundation's helpers reach: the Trash of another
// file system, the gio fallback of the opener, verbs, the COM basics, the mount table's records
// and the order of the namespace's places.

#include "platform/rtl/UnicodeConv.h"
#include "platform/shell/NamespaceIds.h"
#include "platform/shell/ShellInternal.h"
#include "platform/shell/ShlObj.h"
#include "testing/TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using zolv::testing::ReadFileBytes;
using zolv::testing::WriteFileBytes;

namespace {

UnicodeString W(const fs::path& p) {
    return rtl::Utf8ToUtf16(p.string());
}

// Returns SHFileOperationW's own code, where 0 is success. pFrom is a list of names closed by an
// extra null: the appended one ends the name and c_str() supplies the one that ends the list.
int Delete(const fs::path& p, FILEOP_FLAGS flags) {
    UnicodeString from = W(p);
    from += u'\0';
    SHFILEOPSTRUCTW op;
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.fFlags = flags;
    return SHFileOperationW(&op);
}

// ShellExecuteW returns its status as a handle: values above 32 mean success and smaller ones are
// SE_ERR codes, so the tests need it as a number.
std::intptr_t Execute(const char16_t* verb, const UnicodeString& file, const char16_t* directory = nullptr) {
    return reinterpret_cast<std::intptr_t>(ShellExecuteW(nullptr, verb, file.c_str(), nullptr, directory, 1));
}

} // namespace

TEST(ShellStandIn, EntriesOfAnotherFileSystemGoToItsOwnTrash) {
    struct stat shm, home;
    const fs::path data = std::getenv("XDG_DATA_HOME");
    if (::stat("/dev/shm", &shm) != 0 || ::access("/dev/shm", W_OK) != 0 ||
        ::stat(data.c_str(), &home) != 0 || shm.st_dev == home.st_dev)
        GTEST_SKIP() << "no second writable file system";
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // literal.
    char tmpl[] = "/dev/shm/zolv-trash-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const fs::path dir = tmpl;
    WriteFileBytes(dir / "song.mp3", "x");
    // FOF_ALLOWUNDO is what asks for the trash instead of a final deletion.
    EXPECT_EQ(Delete(dir / "song.mp3", FOF_ALLOWUNDO | FOF_NOCONFIRMATION), 0);
    // /dev/shm's trash, with the path relative to its top folder; the entry never left it.
    const fs::path trash = "/dev/shm/.Trash-" + std::to_string(::geteuid());
    const std::string name = dir.filename().string();
    EXPECT_EQ(ReadFileBytes(trash / "files" / "song.mp3"), "x");
    const std::string info = ReadFileBytes(trash / "info" / "song.mp3.trashinfo");
    // For /dev/shm/zolv-trash-abc123/song.mp3 the line is Path=zolv-trash-abc123/song.mp3. The
    // newlines on both sides make sure that the whole line matches, not just the end of an
    // absolute path.
    EXPECT_NE(info.find("\nPath=" + name + "/song.mp3\n"), std::string::npos) << info;
    EXPECT_FALSE(fs::exists(data / "Trash" / "files" / "song.mp3"));
    fs::remove(trash / "files" / "song.mp3");
    fs::remove(trash / "info" / "song.mp3.trashinfo");
    std::error_code ec;
    // Children go before their parent. With an error code instead of an exception, folders that
    // still hold other trashed entries simply stay.
    fs::remove(trash / "files", ec), fs::remove(trash / "info", ec), fs::remove(trash, ec);
    fs::remove_all(dir);
}

TEST(ShellStandIn, OpenerFallsBackToGioAndKnowsOnlyOpen) {
    const fs::path bin = zolv::testing::MakeTempDir("bin");
    // The fake gio writes its arguments, one per line, to a log beside itself, which shows exactly
    // how it was called.
    WriteFileBytes(bin / "gio", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.log\"\n");
    fs::permissions(bin / "gio", fs::perms::owner_all);
    // Copied into a string, because the pointer from getenv may become invalid at the setenv that
    // follows.
    const std::string oldPath = std::getenv("PATH");
    ::setenv("PATH", bin.c_str(), 1); // no xdg-open anywhere on it
    const fs::path dir = zolv::testing::MakeTempDir("docs");
    WriteFileBytes(dir / "notes.txt", "x");
    EXPECT_GT(Execute(u"open", u"notes.txt", W(dir).c_str()), 32); // relative to the given folder
    EXPECT_EQ(ReadFileBytes(bin / "gio.log"), "open\n" + (dir / "notes.txt").string() + "\n");
    // For a folder, explore is accepted just as open is.
    EXPECT_GT(Execute(u"explore", W(dir)), 32);
    // The opener is still present here, so the refusal is due to the verb alone.
    EXPECT_EQ(Execute(u"print", W(dir / "notes.txt")), SE_ERR_NOASSOC);
    EXPECT_EQ(Execute(nullptr, u"notes.txt"), SE_ERR_FNF); // not in the current folder
    fs::remove(bin / "gio");
    // The same file opened successfully above, so the error can only come from the missing opener.
    EXPECT_EQ(Execute(u"open", W(dir / "notes.txt")), SE_ERR_NOASSOC); // no opener at all
    ::setenv("PATH", oldPath.c_str(), 1);
}

TEST(ShellStandIn, ComKnowsTheShellLinkOnly) {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    // S_FALSE reports that the thread was already initialized, yet the call still counts, hence
    // the two CoUninitialize calls at the end.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    // Starts non-null so the check below proves that a failed creation clears the caller's
    // pointer.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(CLSID_ShellLibrary, nullptr, CLSCTX_INPROC_SERVER, IUnknown::IID, &object),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    IPersistFile* file = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IPersistFile::IID,
                               reinterpret_cast<void**>(&file)),
              S_OK);
    TGUID clsid{};
    EXPECT_EQ(file->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_ShellLink);
    EXPECT_EQ(file->Save(u"/nonexistent/x.lnk", 0), E_INVALIDARG); // no target set
    file->Release();
    IMalloc* malloc = nullptr;
    ASSERT_EQ(SHGetMalloc(&malloc), S_OK);
    void* block = malloc->Alloc(10);
    // At least 10, since an allocator may round the block up.
    EXPECT_GE(malloc->GetSize(block), 10u);
    malloc->Free(block);
    CoUninitialize();
    CoUninitialize();
}

// Guards against names remembered for one block being returned for another, first by alternating
// between two live handles and then by reusing memory after DragFinish.
TEST(ShellStandIn, DropNamesFollowTheBlockAskedAboutAlsoWhenAFreedHandleComesAgain) {
    auto names = [](HDROP drop) {
        std::vector<UnicodeString> out;
        WideChar buffer[MAX_PATH];
        // The index 0xFFFFFFFF asks for the number of files instead of a name.
        for (UINT i = 0, n = DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0); i < n; ++i)
            out.emplace_back(buffer, DragQueryFileW(drop, i, buffer, MAX_PATH));
        return out;
    };
    const std::vector<UnicodeString> a{u"/music/a.flac", u"/music/b.flac"}, b{u"/other/c.mp3"};
    auto* first = static_cast<HDROP>(win::DropFilesBlock(a));
    auto* second = static_cast<HDROP>(win::DropFilesBlock(b));
    EXPECT_EQ(names(first), a);
    EXPECT_EQ(names(second), b);
    EXPECT_EQ(names(first), a);
    DragFinish(first);
    auto* third = static_cast<HDROP>(win::DropFilesBlock(b)); // may be the freed handle
    EXPECT_EQ(names(third), b);
    // The new block holds one file, so index 1 is out of range. Names left over from the first
    // block would give 13 here, the length of "/music/b.flac".
    EXPECT_EQ(DragQueryFileW(third, 1, nullptr, 0), 0u);
    DragFinish(second);
    DragFinish(third);
}

TEST(ShellStandIn, MountInfoRecordsGiveMountPointSourceAndType) {
    struct Case {
        const char* line;
        bool ok;
        const char* mount;
        const char* source;
        const char* type;
    } cases[] = {
        {"36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw,errors=continue", true,
         "/mnt/parent", "/dev/root", "ext3"},
        {"40 25 8:17 / /media/user/MY\\040STICK rw,nosuid - vfat /dev/sdb1 rw", true, "/media/user/MY STICK",
         "/dev/sdb1", "vfat"},
        {"41 25 0:40 / /run/user/0 rw - tmpfs tmpfs rw", true, "/run/user/0", "tmpfs", "tmpfs"},
        {"42 25 0:40 / /x rw shared:1 master:2", false, "", "", ""}, // no separator
        {"garbage", false, "", "", ""},
    };
    // The optional fields before the lone "-" vary from none to several, so the parser has to
    // search for that separator and cannot count columns. The octal escape \040 in a mount point
    // stands for a blank.
    for (const Case& c : cases) {
        shell::MountInfo m;
        EXPECT_EQ(shell::ParseMountInfoLine(c.line, m), c.ok) << c.line;
        if (!c.ok) continue;
        EXPECT_EQ(m.mountPoint, c.mount);
        EXPECT_EQ(m.source, c.source);
        EXPECT_EQ(m.fsType, c.type);
    }
}

TEST(ShellStandIn, PlacesPutMusicFirstAndTheTrashLast) {
    const fs::path home = std::getenv("HOME");
    const fs::path config = std::getenv("XDG_CONFIG_HOME");
    const fs::path data = std::getenv("XDG_DATA_HOME");
    // The configured folders are really created, and their own names, not "Music" or "Desktop",
    // are what the places must show.
    fs::create_directories(home / "Desk");
    fs::create_directories(home / "Tunes");
    WriteFileBytes(config / "user-dirs.dirs",
                   "XDG_DESKTOP_DIR=\"$HOME/Desk\"\nXDG_MUSIC_DIR=\"$HOME/Tunes\"\n");
    const auto names = [] {
        std::vector<std::string> out;
        for (const shell::Place& p : shell::RootPlaces())
            out.push_back(p.name);
        return out;
    };
    std::vector<std::string> places = names();
    // An assertion, because the indexes below would run past a shorter list.
    ASSERT_GE(places.size(), 4u);
    EXPECT_EQ(places[0], "Home");
    EXPECT_EQ(places[1], "Tunes");
    EXPECT_EQ(places[2], "Desk");
    EXPECT_EQ(places[3], "File System");
    EXPECT_NE(places.back(), "Trash") << "no Trash folder yet";
    // Creating files/ is enough to make the Trash appear; nothing has to be in it.
    fs::create_directories(data / "Trash" / "files");
    places = names();
    EXPECT_EQ(places.back(), "Trash");
    // The place leads to the entries in files/, not to the Trash folder that also holds the info
    // files.
    EXPECT_EQ(shell::RootPlaces().back().path, (data / "Trash" / "files").string());
    // Removed so that later tests with the same environment start without configured folders or a
    // Trash.
    fs::remove(config / "user-dirs.dirs");
    fs::remove_all(data / "Trash");
}

TEST(ShellStandIn, PlaceIconsFollowAChangedUserDirsFile) {
    const fs::path home = std::getenv("HOME");
    const fs::path config = std::getenv("XDG_CONFIG_HOME");
    for (const char* d : {"Tunes", "Songs", "Plain"})
        fs::create_directories(home / d);
    const auto icon = [&](const fs::path& p) { return shell::PlaceIconName(p.string()); };
    WriteFileBytes(config / "user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Tunes\"\n");
    EXPECT_EQ(icon(home), "user-home");
    EXPECT_EQ(icon("/"), "drive-harddisk");
    EXPECT_EQ(icon(home / "Tunes"), "folder-music");
    // A folder without a special role gets an empty name, which leaves the choice of icon to the
    // caller.
    EXPECT_EQ(icon(home / "Plain"), "");
    // Kept between calls, yet a new file (another length, as an editor's save is) is seen at once.
    WriteFileBytes(config / "user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Songs\"\n# moved\n");
    // The former music folder must lose its icon, not just the new one gain it.
    EXPECT_EQ(icon(home / "Tunes"), "");
    EXPECT_EQ(icon(home / "Songs"), "folder-music");
    fs::remove(config / "user-dirs.dirs");
    EXPECT_EQ(icon(home / "Songs"), "") << "without the file, music is the home folder";
    for (const char* d : {"Tunes", "Songs", "Plain"})
        fs::remove_all(home / d);
}
