/*
 * Exercises the Win32 file calls on a POSIX system: opening, reading and seeking, attributes and
 * times, copy, move and delete, path building, temporary files and atomic replacement. The tests
 * work in fresh folders and check results twice where it matters, through the Win32 call and
 * through stat or std::filesystem. W converts a path for the wide calls and Open wraps CreateFileW
 * with short defaults. Many tests are sequences in which a step relies on the file, folder or last
 * error left by the one before, so steps cannot be reordered freely. The current folder and TMPDIR
 * belong to the whole process, so tests that change them set them again at the end.
 */
#include "platform/win/Files.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/AtomicFile.h"
#include "platform/win/FileInfo.h"
#include "platform/win/FileOps.h"
#include "platform/win/NativePath.h"
#include "platform/win/TempFiles.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using zolv::testing::MakeTempDir;
using zolv::testing::ReadFileBytes;
using zolv::testing::WriteFileBytes;

namespace {

// Goes through UTF-8. The result is a temporary: W(p).c_str() is valid until the end of the full
// expression, enough for one call, so tests that reuse a path keep the string in a variable.
UnicodeString W(const fs::path& p) {
    return rtl::Utf8ToUtf16(p.string());
}

// Share 0 asks for exclusive use and flags 0 for nothing special. Returns the raw handle or
// INVALID_HANDLE_VALUE; the caller closes it.
HANDLE Open(const fs::path& p, DWORD access, DWORD disposition, DWORD share = 0, DWORD flags = 0) {
    return CreateFileW(W(p).c_str(), access, share, nullptr, disposition, flags, nullptr);
}

} // namespace

TEST(Files, DispositionsCreateOpenAndTruncateAsOnWindows) {
    auto dir = MakeTempDir();
    auto p = dir / "a.bin";
    // Missing file: the folder exists, so "file" not found; a missing folder is "path".
    EXPECT_EQ(Open(p, GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Open(dir / "no" / "a.bin", GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // TRUNCATE_EXISTING must not create the file, or CREATE_NEW below would find it and fail.
    EXPECT_EQ(Open(p, GENERIC_WRITE, TRUNCATE_EXISTING), INVALID_HANDLE_VALUE);

    HANDLE h = Open(p, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, FILE_SHARE_READ);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Looks behind the handle at the object it stands for: the share mode is remembered there
    // although it does not stop a second open.
    EXPECT_EQ(win::LookupHandleAs<win::FileObject>(h)->ShareMode(), FILE_SHARE_READ);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, "hello world", 11, &n, nullptr));
    EXPECT_EQ(n, 11u);
    // The write left the pointer at 11. SetEndOfFile cuts at the pointer, so moving it to 5 first
    // keeps "hello".
    EXPECT_EQ(SetFilePointer(h, 5, nullptr, FILE_BEGIN), 5u);
    ASSERT_TRUE(SetEndOfFile(h));
    EXPECT_EQ(GetFileSize(h, nullptr), 5u);
    // 5 - 10 would be -5, before the start of the file. The move is refused and the next seek
    // counts from the end, so it does not depend on the pointer.
    EXPECT_EQ(SetFilePointer(h, -10, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    LARGE_INTEGER pos{0};
    // Two back from the end of 5 bytes is 3, so the read that follows gets the "lo" of "hello".
    ASSERT_TRUE(SetFilePointerEx(h, LARGE_INTEGER{-2}, &pos, FILE_END));
    EXPECT_EQ(pos.QuadPart, 3);
    char buf[16] = {};
    ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(std::string(buf, n), "lo");
    ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr)); // end of file: success, 0 bytes
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(FlushFileBuffers(h));
    EXPECT_EQ(GetFileType(h), FILE_TYPE_DISK);
    EXPECT_TRUE(CloseHandle(h));

    // a.bin still exists from the first part, which is just what CREATE_NEW refuses.
    EXPECT_EQ(Open(p, GENERIC_WRITE, CREATE_NEW), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    // Two handles with exclusive sharing: sharing is advisory, both open.
    HANDLE a = Open(p, GENERIC_READ, OPEN_EXISTING);
    HANDLE b = Open(p, GENERIC_READ, OPEN_EXISTING);
    EXPECT_NE(a, INVALID_HANDLE_VALUE);
    EXPECT_NE(b, INVALID_HANDLE_VALUE);
    // Writing through a read-only handle is refused.
    EXPECT_FALSE(WriteFile(a, "x", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(a);
    CloseHandle(b);

    // The open succeeds and still sets an error code: with the two ALWAYS dispositions the last
    // error tells whether the file was there before.
    h = Open(p, GENERIC_WRITE, OPEN_ALWAYS);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    CloseHandle(h);
    h = Open(p, GENERIC_WRITE, CREATE_ALWAYS);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // CREATE_ALWAYS empties an existing file, so the 5 bytes are gone, while OPEN_ALWAYS above
    // would have kept them.
    EXPECT_EQ(GetFileSize(h, nullptr), 0u);
    CloseHandle(h);
    h = Open(dir / "new", GENERIC_WRITE, OPEN_ALWAYS);
    // The last error must be cleared for a new file, or ERROR_ALREADY_EXISTS from an earlier open
    // would make it look old.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    CloseHandle(h);
}

TEST(Files, FoldersNeedBackupSemanticsAndFifosDoNotBlockOpen) {
    auto dir = MakeTempDir();
    // A folder exists, yet a plain open is denied as on Windows; the flag below is what lets a
    // caller get a handle to it.
    EXPECT_EQ(Open(dir, GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    HANDLE h = Open(dir, GENERIC_READ, OPEN_EXISTING, 0, FILE_FLAG_BACKUP_SEMANTICS);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    // On POSIX, opening a FIFO for reading waits for a writer unless O_NONBLOCK is given, so a
    // plain open would stall the whole run here.
    auto fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    h = Open(fifo, GENERIC_READ, OPEN_EXISTING); // no writer: must not hang
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileType(h), FILE_TYPE_PIPE);
    CloseHandle(h);
    EXPECT_TRUE(GetFileAttributesW(W(fifo).c_str()) & FILE_ATTRIBUTE_SYSTEM);
}

TEST(Files, DeleteOnCloseAndPipes) {
    auto dir = MakeTempDir();
    auto p = dir / "gone";
    HANDLE h = Open(p, GENERIC_WRITE, CREATE_NEW, 0, FILE_FLAG_DELETE_ON_CLOSE);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The name stays visible while the handle is open; removal comes with the close.
    EXPECT_TRUE(fs::exists(p));
    CloseHandle(h);
    EXPECT_FALSE(fs::exists(p));

    HANDLE r = nullptr, w = nullptr;
    ASSERT_TRUE(CreatePipe(&r, &w, nullptr, 0));
    DWORD n = 0, avail = 0;
    ASSERT_TRUE(WriteFile(w, "abc", 3, &n, nullptr));
    // Peeking counts the waiting bytes without taking them, so the read below still gets all
    // three.
    ASSERT_TRUE(PeekNamedPipe(r, nullptr, 0, nullptr, &avail, nullptr));
    EXPECT_EQ(avail, 3u);
    // Closed before the reads on purpose: with a write end still open, the second read would wait
    // for more data instead of reporting the end.
    CloseHandle(w);
    char buf[8];
    ASSERT_TRUE(ReadFile(r, buf, 8, &n, nullptr));
    EXPECT_EQ(n, 3u);
    // Unlike a disk file, where the end is a success with 0 bytes, a drained pipe without a writer
    // is a failure.
    EXPECT_FALSE(ReadFile(r, buf, 8, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
    CloseHandle(r);
}

// Attributes are worked out from the file itself: a regular file gives ARCHIVE, a leading dot adds
// HIDDEN, a folder gives DIRECTORY and a missing owner write bit adds READONLY.
TEST(FileInfo, AttributesFollowModeAndName) {
    auto dir = MakeTempDir();
    WriteFileBytes(dir / "plain.txt", "x");
    WriteFileBytes(dir / ".hidden", "x");
    fs::create_directory(dir / "sub");
    EXPECT_EQ(GetFileAttributesW(W(dir / "plain.txt").c_str()), FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(GetFileAttributesW(W(dir / ".hidden").c_str()), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(GetFileAttributesW(W(dir / "sub").c_str()), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesW(W(dir / "missing").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    auto plain = W(dir / "plain.txt");
    ASSERT_TRUE(SetFileAttributesW(plain.c_str(), FILE_ATTRIBUTE_READONLY));
    // ARCHIVE is reported though only READONLY was set, because it comes from the file being a
    // regular one and not from the call.
    EXPECT_EQ(GetFileAttributesW(plain.c_str()), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(fs::status(dir / "plain.txt").permissions() & fs::perms::owner_write, fs::perms::none);
    // Root may write regardless of the mode bits, so the refusal can be expected of ordinary users
    // only.
    if (::geteuid() != 0) {
        EXPECT_EQ(Open(dir / "plain.txt", GENERIC_WRITE, OPEN_EXISTING), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
    // NORMAL carries no READONLY, which gives the owner the write bit back.
    ASSERT_TRUE(SetFileAttributesW(plain.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributesW(plain.c_str()), FILE_ATTRIBUTE_ARCHIVE);

    WIN32_FILE_ATTRIBUTE_DATA data{};
    // 70000 does not fit in 16 bits, so a size cut short on the way would show.
    WriteFileBytes(dir / "big", std::string(70000, 'z'));
    ASSERT_TRUE(GetFileAttributesExW(W(dir / "big").c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(data.nFileSizeLow, 70000u);
    EXPECT_NE(win::FileTimeToU64(data.ftLastWriteTime), 0u);
}

TEST(FileInfo, TimesRoundTripThroughHandlesAndConversions) {
    auto dir = MakeTempDir();
    HANDLE h = Open(dir / "t", GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The fields run year, month, day of week, day, hour, minute, second, millisecond. The day of
    // week is left at 0, which is wrong for this date, because the conversion ignores it; the way
    // back computes the right one.
    SYSTEMTIME st{2021, 7, 0, 15, 13, 45, 30, 250};
    FILETIME ft{};
    ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
    // 2021-07-15 13:45:30.250 UTC in 100-ns units since 1601 (computed with Python datetime).
    EXPECT_EQ(win::FileTimeToU64(ft), 132708303302500000ULL);
    // The null leaves the creation time alone; access and write time are set to the same value.
    ASSERT_TRUE(SetFileTime(h, nullptr, &ft, &ft));
    FILETIME c{}, a{}, w{};
    ASSERT_TRUE(GetFileTime(h, &c, &a, &w));
    // Equal to the last 100-ns unit, so the time must not be rounded to whole seconds on its way
    // to the file and back.
    EXPECT_EQ(win::FileTimeToU64(w), win::FileTimeToU64(ft));
    EXPECT_EQ(win::FileTimeToU64(a), win::FileTimeToU64(ft));
    CloseHandle(h);

    SYSTEMTIME back{};
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
    EXPECT_EQ(back.wYear, 2021);
    EXPECT_EQ(back.wMonth, 7);
    EXPECT_EQ(back.wDay, 15);
    EXPECT_EQ(back.wDayOfWeek, 4); // a Thursday
    EXPECT_EQ(back.wHour, 13);
    EXPECT_EQ(back.wMilliseconds, 250);

    WORD date = 0, time = 0;
    ASSERT_TRUE(FileTimeToDosDateTime(&ft, &date, &time));
    FILETIME dos{};
    ASSERT_TRUE(DosDateTimeToFileTime(date, time, &dos));
    // DOS time has no fractions and counts seconds in twos. 30.250 s loses its quarter, 2500000
    // units, so ...302500000 becomes ...300000000; the 30 is even and survives.
    EXPECT_EQ(win::FileTimeToU64(dos), 132708303300000000ULL); // two-second resolution
    // DOS dates begin with 1980, so the last day of 1979 is a valid FILETIME without a DOS form.
    SYSTEMTIME early{1979, 12, 0, 31, 0, 0, 0, 0};
    ASSERT_TRUE(SystemTimeToFileTime(&early, &ft));
    EXPECT_FALSE(FileTimeToDosDateTime(&ft, &date, &time));
    // 2021 is no leap year, so 29 February has to be refused and not carried over into March.
    SYSTEMTIME bad{2021, 2, 0, 29, 0, 0, 0, 0};
    EXPECT_FALSE(SystemTimeToFileTime(&bad, &ft));
}

TEST(FileOps, CopyKeepsModeAndTimesAndHonoursFailIfExists) {
    auto dir = MakeTempDir();
    auto src = dir / "src.bin";
    WriteFileBytes(src, std::string(300000, 'q'));
    ::chmod(src.c_str(), 0640);
    auto s = W(src), d = W(dir / "dst.bin");
    // The last argument is fail-if-exists: 1 refuses an existing target, 0 replaces it.
    ASSERT_TRUE(CopyFileW(s.c_str(), d.c_str(), 1));
    EXPECT_EQ(ReadFileBytes(dir / "dst.bin"), ReadFileBytes(src));
    struct stat a, b;
    ::stat(src.c_str(), &a);
    ::stat((dir / "dst.bin").c_str(), &b);
    EXPECT_EQ(b.st_mode & 07777, 0640u);
    EXPECT_EQ(b.st_mtim.tv_sec, a.st_mtim.tv_sec);
    // Nanoseconds are compared too, so a copy that kept only whole seconds would fail.
    EXPECT_EQ(b.st_mtim.tv_nsec, a.st_mtim.tv_nsec);

    WriteFileBytes(dir / "dst.bin", "old");
    EXPECT_FALSE(CopyFileW(s.c_str(), d.c_str(), 1));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    // A refused copy must leave the target as it was, not emptied by an early open.
    EXPECT_EQ(ReadFileBytes(dir / "dst.bin"), "old");
    ::chmod((dir / "dst.bin").c_str(), 0444);
    // Replacing is allowed here, but the target is read-only. There is no exception for root, so
    // the refusal has to come from looking at the mode, not from the system's own permission
    // check.
    EXPECT_FALSE(CopyFileW(s.c_str(), d.c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    ::chmod((dir / "dst.bin").c_str(), 0644);
    EXPECT_TRUE(CopyFileW(s.c_str(), d.c_str(), 0));
    EXPECT_EQ(ReadFileBytes(dir / "dst.bin").size(), 300000u);
    // The missing source is what gets reported, although the target exists.
    EXPECT_FALSE(CopyFileW(W(dir / "none").c_str(), d.c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // Nothing but the two files is left in the folder (no temporaries).
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

TEST(FileOps, MoveWithinAndAcrossFileSystems) {
    auto dir = MakeTempDir();
    WriteFileBytes(dir / "a", "A");
    WriteFileBytes(dir / "b", "B");
    auto a = W(dir / "a"), b = W(dir / "b"), c = W(dir / "c");
    // Plain MoveFileW never replaces a file; that takes MOVEFILE_REPLACE_EXISTING.
    EXPECT_FALSE(MoveFileW(a.c_str(), b.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    ASSERT_TRUE(MoveFileExW(a.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(ReadFileBytes(dir / "b"), "A");
    ASSERT_TRUE(MoveFileW(b.c_str(), c.c_str()));
    EXPECT_FALSE(fs::exists(dir / "b"));

    // Another file system: /dev/shm is tmpfs, the test folder is not necessarily; a move
    // there must copy and delete.
    std::error_code ec;
    // GTEST_SKIP returns from the test here; the moves within one folder above have already been
    // checked.
    if (!fs::is_directory("/dev/shm", ec)) GTEST_SKIP() << "no /dev/shm";
    struct stat s1, s2;
    ::stat(dir.c_str(), &s1);
    ::stat("/dev/shm", &s2);
    // Equal device numbers mean one file system, where a rename would do and the copying path
    // would not be reached.
    if (s1.st_dev == s2.st_dev) GTEST_SKIP() << "test folder is on the same file system as /dev/shm";
    // The process id keeps runs at the same time apart. The folder lies outside dir, so the test
    // removes it itself at the end.
    fs::path far = fs::path("/dev/shm") / ("zolv-move-" + std::to_string(::getpid()));
    fs::create_directory(far);
    WriteFileBytes(dir / "big", std::string(1 << 20, 'm'));
    ::chmod((dir / "big").c_str(), 0600);
    auto big = W(dir / "big"), there = W(far / "big");
    // Without MOVEFILE_COPY_ALLOWED a move must be a pure rename, which cannot cross devices.
    // MoveFileW below permits the copy, so the same move succeeds.
    EXPECT_FALSE(MoveFileExW(big.c_str(), there.c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SAME_DEVICE);
    ASSERT_TRUE(MoveFileW(big.c_str(), there.c_str()));
    EXPECT_FALSE(fs::exists(dir / "big"));
    EXPECT_EQ(ReadFileBytes(far / "big").size(), size_t(1) << 20);
    // The copy has to carry the mode along, as a rename would.
    EXPECT_EQ(fs::status(far / "big").permissions(), fs::perms(0600));
    // And back, replacing a file of that name.
    WriteFileBytes(dir / "big", "x");
    // The ban on replacing holds across file systems as well.
    EXPECT_FALSE(MoveFileW(there.c_str(), big.c_str()));
    ASSERT_TRUE(MoveFileExW(there.c_str(), big.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED));
    EXPECT_EQ(ReadFileBytes(dir / "big").size(), size_t(1) << 20);
    // A folder does not cross file systems.
    fs::create_directory(dir / "folder");
    EXPECT_FALSE(MoveFileW(W(dir / "folder").c_str(), W(far / "folder").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SAME_DEVICE);
    fs::remove_all(far);
}

TEST(FileOps, DeleteFoldersAndMakePath) {
    auto dir = MakeTempDir();
    auto deep = W(dir / "x" / "y" / "z");
    // Makes x, y and z in one go, where CreateDirectoryW adds just the last level and needs its
    // parent to exist.
    ASSERT_TRUE(win::MakePath(deep));
    EXPECT_TRUE(win::MakePath(deep)); // already there
    EXPECT_TRUE(fs::is_directory(dir / "x" / "y" / "z"));
    WriteFileBytes(dir / "file", "f");
    // A file stands where a folder is needed, so the path cannot be made.
    EXPECT_FALSE(win::MakePath(W(dir / "file" / "sub")));

    auto x = W(dir / "x");
    // x still holds y, and only empty folders can be removed.
    EXPECT_FALSE(RemoveDirectoryW(x.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
    EXPECT_FALSE(DeleteFileW(x.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // Removes z alone; x/y stays, which the next call relies on for ERROR_ALREADY_EXISTS.
    EXPECT_TRUE(RemoveDirectoryW(deep.c_str()));
    EXPECT_FALSE(CreateDirectoryW(W(dir / "x" / "y").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(CreateDirectoryW(W(dir / "q" / "r").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_TRUE(DeleteFileW(W(dir / "file").c_str()));
    EXPECT_FALSE(DeleteFileW(W(dir / "file").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(FileOps, FullPathNamesAndCurrentFolder) {
    auto dir = MakeTempDir();
    // The current folder is shared by the whole process, so it is kept here and set back before
    // the test ends.
    UnicodeString old = win::CurrentDirectory();
    ASSERT_TRUE(SetCurrentDirectoryW(W(dir).c_str()));
    // Paths are resolved as text, since none of these entries exist: ".." takes away the name
    // before it and stops at the root, doubled slashes and "." fall out, and a trailing slash is
    // kept.
    struct Case {
        const char16_t* in;
        std::string out;
    } cases[] = {
        {u"a/b/../c", dir.string() + "/a/c"}, {u"./x", dir.string() + "/x"},
        {u"/p//q/./r/", "/p/q/r/"},           {u"/../..", "/"},
        {u"sub/", dir.string() + "/sub/"},
    };
    for (auto& c : cases)
        EXPECT_EQ(rtl::Utf16ToUtf8(win::FullPathName(c.in)), c.out) << rtl::Utf16ToUtf8(c.in);

    WideChar small[4];
    DWORD need = GetFullPathNameW(u"name.txt", 4, small, nullptr);
    // A buffer that is too small gets the size needed, with the terminator: folder, one slash, 8
    // for "name.txt" and 1 for the end. A folder of 20 characters gives 30, and the call with
    // enough room then returns 29, without the terminator. Comparing with size(), which counts
    // bytes, holds for an ASCII folder path.
    EXPECT_EQ(need, dir.string().size() + 1 + 8 + 1);
    std::u16string buf(need, u'\0');
    LPWSTR part = nullptr;
    EXPECT_EQ(GetFullPathNameW(u"name.txt", need, buf.data(), &part), need - 1);
    // part points into buf at the last component, so it is valid only as long as buf is.
    EXPECT_EQ(UnicodeString(part), u"name.txt");
    WideChar cwd[4096];
    EXPECT_EQ(GetCurrentDirectoryW(4096, cwd), dir.string().size());
    ASSERT_TRUE(SetCurrentDirectoryW(old.c_str()));

    ULARGE_INTEGER freeBytes{0}, total{0}, totalFree{0};
    ASSERT_TRUE(GetDiskFreeSpaceExW(W(dir).c_str(), &freeBytes, &total, &totalFree));
    EXPECT_GT(total.QuadPart, 0u);
    // What the caller may use can be less than what is free, as file systems may hold blocks back.
    EXPECT_LE(freeBytes.QuadPart, totalFree.QuadPart);
}

TEST(TempFiles, PrivateFolderAndExclusiveFiles) {
    UnicodeString dir = win::TempFolder();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), u'/');
    struct stat st;
    ASSERT_EQ(::stat(rtl::Utf16ToUtf8(dir).c_str(), &st), 0);
    // Only the owner may enter, so other users cannot plant or read temporary files.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    WideChar buf[4096];
    EXPECT_EQ(GetTempPathW(4096, buf), dir.size());

    // An empty folder argument means the private temp folder, as the comparison with dir below
    // shows.
    UnicodeString a = win::CreateTempFile({}, u"zolvtest");
    UnicodeString b = win::CreateTempFile({}, u"zolvtest");
    ASSERT_FALSE(a.empty());
    // The same prefix twice gives two names: each call creates its file and so takes the name.
    EXPECT_NE(a, b);
    EXPECT_EQ(a.substr(0, dir.size() + 3), dir + u"zol"); // three characters of the prefix
    EXPECT_EQ(a.substr(a.size() - 4), u".tmp");
    ASSERT_EQ(::stat(rtl::Utf16ToUtf8(a).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);
    DeleteFileW(a.c_str());
    DeleteFileW(b.c_str());

    // A nonzero number is used as given: it appears in the name in hex, as "1234", and is
    // returned. The prefix "ab" is shorter than three characters and is not padded.
    EXPECT_EQ(GetTempFileNameW(dir.c_str(), u"ab", 0x1234, buf, 4096), 0x1234u);
    EXPECT_EQ(UnicodeString(buf), dir + u"ab1234.tmp");
}

TEST(TempFiles, AFolderOpenToOthersIsRefused) {
    auto base = MakeTempDir();
    // Copied into a string because the pointer from getenv may not outlive the setenv that
    // follows.
    std::string old = ::getenv("TMPDIR") ? ::getenv("TMPDIR") : "";
    ::setenv("TMPDIR", base.c_str(), 1);
    // Puts a folder under the very name TempFolder will look for. The mode is set by a separate
    // chmod, since the umask would take bits away at creation.
    fs::create_directory(base / ("zolv3-" + std::to_string(::getuid())));
    ::chmod((base / ("zolv3-" + std::to_string(::getuid()))).c_str(), 0777);
    // The folder is refused, not tightened and used: another user may already have put something
    // in it.
    EXPECT_TRUE(win::TempFolder().empty());
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    ::setenv("TMPDIR", old.c_str(), 1);
}

// 0604 is an unlikely default, so a replacement created with a standard mode would be noticed.
TEST(AtomicFile, ReplacesWholeAndKeepsMode) {
    auto dir = MakeTempDir();
    auto p = dir / "settings.ini";
    WriteFileBytes(p, "old content");
    ::chmod(p.c_str(), 0604);
    ASSERT_TRUE(win::AtomicReplaceFile(W(p), "new content"));
    EXPECT_EQ(ReadFileBytes(p), "new content");
    EXPECT_EQ(fs::status(p).permissions(), fs::perms(0604));

    // Through a link: the link stays and its target gets the content.
    fs::create_symlink(p, dir / "link.ini");
    ASSERT_TRUE(win::AtomicReplaceFile(W(dir / "link.ini"), "via link"));
    EXPECT_TRUE(fs::is_symlink(dir / "link.ini"));
    EXPECT_EQ(ReadFileBytes(p), "via link");
    // The file and the link, and no temporary left beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

TEST(AtomicFile, AWriteAbandonedMidwayLeavesTheOldFileWhole) {
    auto dir = MakeTempDir();
    auto p = dir / "data.bin";
    std::string old(100000, 'o');
    WriteFileBytes(p, old);
    {
        // The inner scope ends the writer's life before the checks, so its destructor has done its
        // cleanup by then.
        win::AtomicFileWriter w(W(p));
        ASSERT_TRUE(w.IsOpen());
        // Half the old size: had the bytes gone straight into data.bin, it would now be cut short
        // or mixed.
        ASSERT_TRUE(w.Write(std::string(50000, 'n')));
        // The producer fails here: the writer is dropped without Commit.
    }
    EXPECT_EQ(ReadFileBytes(p), old);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    // A failed open does not throw. The writer keeps the error, and Commit on it fails without
    // doing anything to a file.
    win::AtomicFileWriter w(W(dir / "missing-folder" / "x"));
    EXPECT_FALSE(w.IsOpen());
    EXPECT_EQ(w.Error(), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(w.Commit());
}

TEST(AtomicFile, ARealWriteFailureLeavesTheOldFileWhole) {
    // A helper limited to a small file size (RLIMIT_FSIZE) fails with EFBIG midway.
    auto dir = MakeTempDir();
    auto p = dir / "data.bin";
    std::string old(4000, 'o');
    WriteFileBytes(p, old);
    std::string out;
    // Runs as a separate process because the size limit applies to a whole process and would hit
    // the test runner too.
    int rc =
        zolv::testing::RunTool({ZOLV_TEST_BINARY_DIR "/win_helper_atomicwrite", p.string(), "2000000"}, &out);
    EXPECT_EQ(rc, 3) << out;                                    // the helper's "write failed" code
    EXPECT_NE(out.find("error 112"), std::string::npos) << out; // ERROR_DISK_FULL
    EXPECT_EQ(ReadFileBytes(p), old);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}
