/*
 * Loads real shared libraries through the Windows-style module calls on Linux and checks handles,
 * file names and error codes. One test follows a library's load count down to zero, one tries
 * names and files that must be refused, and one compares reported paths with what the system says.
 * A handle leads to its absolute path, and that path or the bare name leads back to the same
 * handle.
 */
#include "platform/win/Modules.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/FileOps.h"
#include "platform/win/Files.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <unistd.h>

TEST(Modules, LoadsBySonameAndFindsSymbols) {
    HMODULE z = LoadLibraryW(u"libz.so.1");
    ASSERT_NE(z, nullptr) << "zlib1g must be installed";
    auto version = reinterpret_cast<const char* (*)()>(GetProcAddress(z, "zlibVersion"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version()[0], '1');
    EXPECT_EQ(GetProcAddress(z, "noSuchSymbolHere"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

    UnicodeString file = win::ModuleFileName(z);
    EXPECT_EQ(file[0], u'/');
    EXPECT_NE(file.find(u"libz.so.1"), UnicodeString::npos);
    // GetModuleHandleW only looks up: after two lookups and two loads, the second FreeLibrary
    // below already uses up the count and the third fails.
    EXPECT_EQ(GetModuleHandleW(u"libz.so.1"), z);
    EXPECT_EQ(GetModuleHandleW(file.c_str()), z);

    HMODULE again = LoadLibraryW(file.c_str()); // by absolute path: the same module, counted
    EXPECT_EQ(again, z);
    EXPECT_TRUE(FreeLibrary(again));
    EXPECT_TRUE(FreeLibrary(z));
    EXPECT_FALSE(FreeLibrary(z));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Modules, RelativePathsAreRefusedAndBadFilesReported) {
    // Even when the current folder holds a real library under that name.
    auto dir = zolv::testing::MakeTempDir();
    HMODULE z = LoadLibraryW(u"libz.so.1");
    ASSERT_NE(z, nullptr);
    // The library is loaded only to learn its absolute path, which gives the test a real ELF file
    // to copy.
    UnicodeString real = win::ModuleFileName(z);
    ::mkdir((dir / "sub").c_str(), 0700);
    UnicodeString copy = rtl::Utf8ToUtf16((dir / "sub" / "libcopy.so").string());
    ASSERT_TRUE(CopyFileW(real.c_str(), copy.c_str(), 1));
    // The current folder belongs to the whole process, so it is kept here and set back before the
    // test goes on.
    UnicodeString old = win::CurrentDirectory();
    ASSERT_TRUE(SetCurrentDirectoryW(rtl::Utf8ToUtf16(dir.string()).c_str()));
    // The first two names do lead to the copied library from the current folder, so a null result
    // shows the refusal and not a missing file.
    for (const char16_t* name : {u"sub/libcopy.so", u"./sub/libcopy.so", u"../x/libz.so.1"}) {
        EXPECT_EQ(LoadLibraryW(name), nullptr) << rtl::Utf16ToUtf8(name);
        EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    }
    EXPECT_EQ(LoadLibraryW(u"libcopy.so"), nullptr); // bare names never search the current folder
    SetCurrentDirectoryW(old.c_str());
    FreeLibrary(z);

    // This file exists but cannot be loaded, which must give another error than a path that leads
    // nowhere.
    zolv::testing::WriteFileBytes(dir / "notalib.so", "not an ELF file");
    EXPECT_EQ(LoadLibraryW(rtl::Utf8ToUtf16((dir / "notalib.so").string()).c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);
    EXPECT_EQ(LoadLibraryW(u"/nonexistent/libzolv.so"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(Modules, ProgramAndLibraryFileNames) {
    char exe[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe);
    ASSERT_GT(n, 0);
    // readlink writes no terminator, so the string is built from the returned length.
    UnicodeString expected = rtl::Utf8ToUtf16(std::string(exe, std::size_t(n)));
    WideChar buf[PATH_MAX];
    EXPECT_EQ(GetModuleFileNameW(nullptr, buf, PATH_MAX), expected.size());
    EXPECT_EQ(UnicodeString(buf), expected);
    // The folder keeps its final slash: "/a/b/prog" gives "/a/b/".
    EXPECT_EQ(win::ProgramFolder(), expected.substr(0, expected.find_last_of(u'/') + 1));
    // Too small: cut to size - 1 characters, result size, ERROR_INSUFFICIENT_BUFFER.
    WideChar small[5];
    EXPECT_EQ(GetModuleFileNameW(nullptr, small, 5), 5u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(UnicodeString(small), expected.substr(0, 4));

    HMODULE own = win::ModuleOfAddress(reinterpret_cast<const void*>(&CreateFileW));
    ASSERT_NE(own, nullptr);
    UnicodeString lib = win::ModuleFileName(own);
    EXPECT_NE(lib.find(u"libZOLV.Platform.Win.so"), UnicodeString::npos) << rtl::Utf16ToUtf8(lib);
    EXPECT_EQ(GetModuleHandleW(u"libZOLV.Platform.Win.so"), own);
}
