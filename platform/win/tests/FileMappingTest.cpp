#include "platform/win/FileMapping.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/Files.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

std::string Pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = char((i * 7 + i / 65536) & 0xFF);
    return s;
}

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
    EXPECT_EQ(si.dwAllocationGranularity % si.dwPageSize, 0u);
    EXPECT_GE(si.dwNumberOfProcessors, 1u);
}

TEST(FileMapping, ViewsAtGranularOffsetsSeeTheFile) {
    auto dir = zolv::testing::MakeTempDir();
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
    EXPECT_FALSE(UnmapViewOfFile(tail));
}

TEST(FileMapping, RefusesMisalignedOversizedAndEmpty) {
    auto dir = zolv::testing::MakeTempDir();
    zolv::testing::WriteFileBytes(dir / "f.bin", Pattern(200000));
    zolv::testing::WriteFileBytes(dir / "empty.bin", "");
    HANDLE f = OpenRead(dir / "f.bin");
    HANDLE m = CreateFileMappingW(f, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(MapViewOfFile(m, FILE_MAP_READ, 0, 4096, 100), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MAPPED_ALIGNMENT);
    EXPECT_EQ(MapViewOfFile(m, FILE_MAP_READ, 0, 65536, 200000), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(MapViewOfFile(m, FILE_MAP_READ, 0, 262144, 0), nullptr);
    EXPECT_EQ(MapViewOfFile(m, FILE_MAP_WRITE, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(CreateFileMappingW(f, nullptr, PAGE_READONLY, 0, 300000, nullptr), nullptr); // cannot grow
    EXPECT_EQ(CreateFileMappingW(f, nullptr, PAGE_READWRITE, 0, 0, nullptr), nullptr);     // read-only file
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(m);
    CloseHandle(f);

    HANDLE e = OpenRead(dir / "empty.bin");
    EXPECT_EQ(CreateFileMappingW(e, nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_INVALID);
    CloseHandle(e);
}

TEST(FileMapping, AnonymousReadWriteMemory) {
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
    EXPECT_EQ(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8, u"ZOLV_named"),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}
