/*
 * Exercises file mappings in three forms: views of a file on disk, anonymous memory, and named
 * memory shared between processes. File tests write known bytes, map them and compare; the named
 * tests drive a helper process, ipctest::Child, with text commands and check the same memory from
 * this side. Named memory is backed by a file in the runtime folder, so the tests also look at
 * that file directly to see when it appears, who may open it and when it goes. Its lifetime
 * follows the live handles, which makes the order of closing and checking matter.
 */
#include "platform/win/FileMapping.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/Files.h"
#include "platform/win/Handles.h"
#include "platform/win/IpcRuntimeDir.h"
#include "platform/win/NamedMappings.h"

#include "IpcChild.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// i * 7 alone repeats every 256 bytes, so all 64 KiB blocks would look alike and a view at a wrong
// granular offset would still compare equal. Adding i / 65536 shifts each block by one: s[0] is 0,
// while s[65536] is (458752 + 1) & 0xFF = 1.
std::string Pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = char((i * 7 + i / 65536) & 0xFF);
    return s;
}

// Read access only, which the refusal of a PAGE_READWRITE mapping below depends on. The caller
// closes the handle.
HANDLE OpenRead(const std::filesystem::path& p) {
    return CreateFileW(rtl::Utf8ToUtf16(p.string()).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
}

} // namespace

TEST(FileMapping, ReportsWindowsGranularity) {
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    EXPECT_EQ(si.dwAllocationGranularity, 65536u);
    EXPECT_GT(si.dwPageSize, 0u);
    // The granularity must be a whole number of pages, so that an offset valid for Windows callers
    // is also page aligned for the system.
    EXPECT_EQ(si.dwAllocationGranularity % si.dwPageSize, 0u);
    EXPECT_GE(si.dwNumberOfProcessors, 1u);
}

TEST(FileMapping, ViewsAtGranularOffsetsSeeTheFile) {
    auto dir = zolv::testing::MakeTempDir();
    // 3158073 bytes: three full windows of 1 MiB and a fourth of 12345 bytes, so the end falls on
    // neither a window nor a granular boundary.
    const std::size_t size = 3 * 1048576 + 12345;
    std::string data = Pattern(size);
    zolv::testing::WriteFileBytes(dir / "big.bin", data);
    HANDLE f = OpenRead(dir / "big.bin");
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    HANDLE m = CreateFileMappingW(f, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(m, nullptr) << GetLastError();
    CloseHandle(f); // the mapping keeps the file

    // Windows of 1 MiB walked across the whole file, the last one shorter.
    for (std::size_t off = 0; off < size; off += 1048576) {
        // At offset 3145728 only 12345 bytes remain; asking for the full 1 MiB there would run
        // past the mapping and be refused.
        std::size_t len = std::min<std::size_t>(1048576, size - off);
        auto* view = static_cast<const char*>(MapViewOfFile(m, FILE_MAP_READ, 0, DWORD(off), len));
        ASSERT_NE(view, nullptr) << off;
        EXPECT_EQ(std::memcmp(view, data.data() + off, len), 0) << off;
        EXPECT_TRUE(UnmapViewOfFile(view));
    }
    // To the end with 0 bytes, from a granular offset that is not a window start.
    auto* tail = static_cast<const char*>(MapViewOfFile(m, FILE_MAP_READ, 0, 5 * 65536, 0));
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(std::memcmp(tail, data.data() + 5 * 65536, size - 5 * 65536), 0);
    CloseHandle(m); // a view outlives its mapping handle
    EXPECT_EQ(tail[0], data[5 * 65536]);
    EXPECT_TRUE(UnmapViewOfFile(tail));
    // The address no longer belongs to a view, so a second unmap has to fail.
    EXPECT_FALSE(UnmapViewOfFile(tail));
}

TEST(FileMapping, RefusesMisalignedOversizedAndEmpty) {
    auto dir = zolv::testing::MakeTempDir();
    zolv::testing::WriteFileBytes(dir / "f.bin", Pattern(200000));
    zolv::testing::WriteFileBytes(dir / "empty.bin", "");
    HANDLE f = OpenRead(dir / "f.bin");
    HANDLE m = CreateFileMappingW(f, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(m, nullptr);
    // 4096 is a usual page size but no multiple of 65536, so the Windows rule has to refuse it
    // even where the system could map it.
    EXPECT_EQ(MapViewOfFile(m, FILE_MAP_READ, 0, 4096, 100), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MAPPED_ALIGNMENT);
    // The offset is valid, but 65536 + 200000 = 265536 runs past the 200000 bytes of the file.
    EXPECT_EQ(MapViewOfFile(m, FILE_MAP_READ, 0, 65536, 200000), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // A granular offset beyond the end: 262144 > 200000, so "to the end" has no bytes to cover.
    EXPECT_EQ(MapViewOfFile(m, FILE_MAP_READ, 0, 262144, 0), nullptr);
    // A view cannot ask for more access than the PAGE_READONLY mapping grants.
    EXPECT_EQ(MapViewOfFile(m, FILE_MAP_WRITE, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(CreateFileMappingW(f, nullptr, PAGE_READONLY, 0, 300000, nullptr), nullptr); // cannot grow
    EXPECT_EQ(CreateFileMappingW(f, nullptr, PAGE_READWRITE, 0, 0, nullptr), nullptr);     // read-only file
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(m);
    CloseHandle(f);

    HANDLE e = OpenRead(dir / "empty.bin");
    // Size 0 means the size of the file, which is 0 here, and a mapping of no bytes is not
    // allowed.
    EXPECT_EQ(CreateFileMappingW(e, nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_INVALID);
    CloseHandle(e);
}

TEST(FileMapping, AnonymousReadWriteMemory) {
    // INVALID_HANDLE_VALUE in place of a file asks for memory with no file of the caller's behind
    // it. With no file to take a size from, the size must be given.
    HANDLE m = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 65535, nullptr);
    ASSERT_NE(m, nullptr);
    auto* a = static_cast<char*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    auto* b = static_cast<char*>(MapViewOfFile(m, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    std::strcpy(a + 100, "shared");
    EXPECT_STREQ(b + 100, "shared"); // two views of one mapping see the same memory
    UnmapViewOfFile(a);
    UnmapViewOfFile(b);
    CloseHandle(m);
}

namespace {

// Takes a file name, not a mapping name. The tests pass names straight in, which works because the
// escape leaves letters, digits, "_" and ":" as they are.
std::string MappingPath(const std::string& file) {
    return win::ipc::RuntimeDir("mappings") + file;
}

// lstat looks at the entry itself, so a link counts as present even when its target is missing.
bool MappingFileExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

TEST(NamedMapping, TwoProcessesShareOneMemoryThatGoesWithTheLastHandle) {
    ipctest::Child a("ipc_peer");
    ASSERT_EQ(a.Ask("mapcreate ZOLV2_RemoteInfo 65535"), "ok 0");
    const std::string path = MappingPath("ZOLV2_RemoteInfo");
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    // Owner read and write only, so other users cannot open the shared memory.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A second create opens A's memory and keeps A's size.
    HANDLE m =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 65536, u"ZOLV2_RemoteInfo");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // This create asked for 65536 bytes but joined a mapping of 65535, so a view of 65536 is one
    // byte too long.
    EXPECT_EQ(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 65536), nullptr);
    auto* view = static_cast<char*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    // Offset 65534 is the last byte of the 65535.
    EXPECT_EQ(view[65534], 0); // zero filled
    std::memcpy(view + 100, "from B", 6);
    EXPECT_EQ(a.Ask("mapread 100 6"), "from B");
    EXPECT_EQ(a.Ask("mapwrite 200 from A"), "ok");
    EXPECT_EQ(std::string(view + 200, 6), "from A");

    EXPECT_EQ(a.Ask("mapclose"), "ok");
    EXPECT_TRUE(MappingFileExists(path)); // B still holds it
    // The view and the handle both go before the check: with A already closed, these are the last
    // holds on the memory.
    UnmapViewOfFile(view);
    CloseHandle(m);
    EXPECT_FALSE(MappingFileExists(path));
    EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, 0, u"ZOLV2_RemoteInfo"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(a.Finish(), 0);
}

TEST(NamedMapping, TheNextCreatorReclaimsTheMemoryOfAKilledOwner) {
    ipctest::Child a("ipc_peer");
    // The "Local\" prefix is dropped from the name, so the file checked below carries only what
    // follows it.
    ASSERT_EQ(a.Ask("mapcreate Local\\ZOLV3:KeyboardHookShare 8"), "ok 0");
    ASSERT_EQ(a.Ask("mapwrite 0 stale"), "ok");
    // A killed process runs no cleanup, so its file stays behind with the old bytes in it.
    a.Kill();
    ASSERT_TRUE(MappingFileExists(MappingPath("ZOLV3:KeyboardHookShare")));
    // Nobody live holds it: opening finds nothing, creating starts afresh.
    EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, 0, u"ZOLV3:KeyboardHookShare"), nullptr);
    HANDLE m =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8, u"ZOLV3:KeyboardHookShare");
    ASSERT_NE(m, nullptr);
    // Success rather than ERROR_ALREADY_EXISTS shows that the memory was made anew and the
    // leftover was not joined.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    auto* view = static_cast<const char*>(MapViewOfFile(m, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    // All 8 bytes are zero, so nothing of "stale" has survived.
    EXPECT_EQ(std::string(view, 8), std::string(8, '\0'));
    // "Local\" and "Global\" name the same memory as the bare name.
    HANDLE g = OpenFileMappingW(FILE_MAP_READ, 0, u"Global\\ZOLV3:KeyboardHookShare");
    EXPECT_NE(g, nullptr);
    CloseHandle(g);
    UnmapViewOfFile(view);
    CloseHandle(m);
}

TEST(NamedMapping, BadNamesAndFilesNotOursAreRefused) {
    const std::u16string tooLong(261, u'x');
    // "Local\" leaves an empty name once the prefix is gone, and "Global\a\b" still holds a
    // backslash after it. 261 characters is one more than MAX_PATH.
    for (const char16_t* name : {u"", u"Local\\", u"a\\b", u"Global\\a\\b", tooLong.c_str()}) {
        EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, 0, name), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME) << rtl::Utf16ToUtf8(name);
    }
    // The escape keeps every name apart and comes back to it.
    for (const char16_t* name :
         {u"ZOLV2_RemoteInfo", u"ZOLV3:KeyboardHookShare", u"50% .. /x", u".hidden", u"Ünï"}) {
        std::string file;
        ASSERT_TRUE(win::ipc::MappingFileName(name, file));
        // Without a slash the file cannot land outside the folder, and without a leading dot it
        // can be neither "." nor "..".
        EXPECT_EQ(file.find('/'), std::string::npos);
        EXPECT_NE(file[0], '.');
        EXPECT_EQ(win::ipc::MappingNameOfFile(file), name);
    }

    // Something put in the folder by another hand: a link, a file open to others, another's file.
    const std::string link = MappingPath("Planted");
    // The entry has to be refused as a link, whatever its target is.
    ASSERT_EQ(::symlink("/etc/passwd", link.c_str()), 0);
    EXPECT_EQ(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8, u"Planted"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    ::unlink(link.c_str());
    // The file belongs to this user, so the mode 0644 is the sole ground for refusing it.
    const std::string open = MappingPath("OpenToOthers");
    std::FILE* f = std::fopen(open.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    ::chmod(open.c_str(), 0644);
    EXPECT_EQ(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8, u"OpenToOthers"),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // Giving a file away needs root. The mode goes back to 0600 first, so that the foreign owner
    // is the only thing left to object to.
    if (::geteuid() == 0) {
        ::chmod(open.c_str(), 0600);
        ASSERT_EQ(::chown(open.c_str(), 65534, 65534), 0);
        EXPECT_EQ(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8, u"OpenToOthers"),
                  nullptr);
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

        // A process that has become another user cannot reach ours.
        HANDLE m = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8, u"OnlyOurs");
        ASSERT_NE(m, nullptr);
        ipctest::Child other("ipc_peer");
        ASSERT_EQ(other.Ask("setuid 65534"), "ok");
        EXPECT_EQ(other.Ask("mapopen OnlyOurs"), "err " + std::to_string(ERROR_ACCESS_DENIED));
        EXPECT_EQ(other.Finish(), 0);
        CloseHandle(m);
    }
    ::unlink(open.c_str());
}
