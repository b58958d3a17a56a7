/*
 * Runs memory, byte-array and file streams through reading, writing, seeking, resizing and
 * copying. Two kinds of transfer are contrasted: Read returns however many bytes were available,
 * while the exact transfers raise when they cannot finish. File tests work in a temporary folder
 * and compare what reached the disk by reading the bytes back independently of the streams.
 */
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/UnicodeConv.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using zolv::testing::MakeTempDir;
using zolv::testing::ReadFileBytes;

namespace {
// The streams take UTF-16 names, so paths are converted through their UTF-8 text.
UnicodeString U(const std::filesystem::path& p) {
    return rtl::Utf8ToUtf16(p.string());
}
} // namespace

TEST(MemoryStream, ReadWriteSeekAndExactTransfers) {
    TMemoryStream m;
    m.WriteBuffer("hello", 5);
    EXPECT_EQ(m.Size(), 5);
    EXPECT_EQ(m.Position(), 5);
    EXPECT_EQ(m.Seek(-2, soEnd), 3);
    char buf[8] = {};
    EXPECT_EQ(m.Read(buf, 8), 2); // short read: what is there
    EXPECT_EQ(std::string(buf, 2), "lo");
    m.SetPosition(1);
    // Position 1 of 5 leaves four bytes, one fewer than asked.
    EXPECT_THROW(m.ReadBuffer(buf, 5), EReadError);
    EXPECT_EQ(m.Seek(-1, soBeginning), -1);
    // Writing past the end fills the gap with zeros.
    m.SetPosition(7);
    m.WriteBuffer("!", 1);
    // Seven plus one byte written; offsets 5 and 6 are the gap.
    EXPECT_EQ(m.Size(), 8);
    EXPECT_EQ(static_cast<const char*>(m.Memory())[5], '\0');
    // Shrinking below the position pulls it back from 8 to the new end.
    m.SetSize(2);
    EXPECT_EQ(m.Position(), 2);
    EXPECT_THROW(m.SetSize(-1), EStreamError);
    m.Clear();
    EXPECT_EQ(m.Size(), 0);
    m.ReadBuffer(buf, 0); // nothing asked, nothing raised
}

TEST(MemoryStream, CopyFromCopiesWholeSourceOrACount) {
    TBytesStream src(TBytes{1, 2, 3, 4, 5});
    src.SetPosition(3);
    TMemoryStream dst;
    EXPECT_EQ(dst.CopyFrom(&src, 0), 5); // 0: the whole source from its start
    src.SetPosition(1);
    // A nonzero count copies from the current position instead: bytes 2 and 3, which land at
    // offsets 5 and 6 of the target.
    EXPECT_EQ(dst.CopyFrom(&src, 2), 2);
    EXPECT_EQ(dst.Size(), 7);
    EXPECT_EQ(static_cast<const Byte*>(dst.Memory())[6], 3);
    src.SetPosition(4);
    EXPECT_THROW(dst.CopyFrom(&src, 3), EReadError);
}

TEST(FileStream, CreatesReadsAndReportsOpenErrors) {
    const auto dir = MakeTempDir("fs");
    // The accented letters check that a name outside ASCII reaches the file system unchanged.
    const UnicodeString name = U(dir / "d\u00E9j\u00E0.bin");
    {
        TFileStream f(name, fmCreate);
        f.WriteBuffer("abcdef", 6);
        EXPECT_EQ(f.Size(), 6);
        f.SetSize(4);
        EXPECT_EQ(f.Position(), 4);
    }
    EXPECT_EQ(ReadFileBytes(dir / "d\u00E9j\u00E0.bin"), "abcd");
    {
        TFileStream f(name, fmOpenRead | fmShareDenyNone);
        char buf[4];
        f.Seek(1, soBeginning);
        f.ReadBuffer(buf, 3);
        EXPECT_EQ(std::string(buf, 3), "bcd");
        EXPECT_THROW(f.ReadBuffer(buf, 1), EReadError);
        EXPECT_THROW(f.WriteBuffer("x", 1), EWriteError); // opened read-only
        EXPECT_EQ(f.FileName(), name);
    }
    {
        TFileStream f(name, fmOpenReadWrite);
        // Opening for reading and writing keeps the content; the seek makes this an append, not an
        // overwrite.
        f.Seek(0, soEnd);
        f.WriteBuffer("Z", 1);
    }
    EXPECT_EQ(ReadFileBytes(dir / "d\u00E9j\u00E0.bin"), "abcdZ");
    try {
        TFileStream f(U(dir / "missing"), fmOpenRead);
        FAIL();
    } catch (const EFOpenError& e) {
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix and leaves the reason after it open.
        EXPECT_EQ(e.Message().rfind(u"Cannot open file \"" + U(dir / "missing") + u"\". ", 0), 0u);
    }
    // The parent folder is absent, and creating a file does not create it.
    EXPECT_THROW(TFileStream(U(dir / "no" / "such"), fmCreate), EFCreateError);
    EXPECT_THROW(TFileStream(U(dir), fmOpenRead), EFOpenError); // a folder is no file
    // The file exists by now, so exclusive creation has to fail.
    EXPECT_THROW(TFileStream(name, fmCreate | fmExclusive), EFCreateError);
}

TEST(MemoryStream, LoadsAndSavesFiles) {
    const auto dir = MakeTempDir("ms");
    TMemoryStream m;
    m.WriteBuffer("data", 4);
    m.SaveToFile(U(dir / "out"));
    TMemoryStream n;
    n.LoadFromFile(U(dir / "out"));
    EXPECT_EQ(n.Size(), 4);
    EXPECT_EQ(n.Position(), 0);
    EXPECT_THROW(n.LoadFromFile(U(dir / "none")), EFOpenError);
    EXPECT_EQ(n.Size(), 4); // a failed load keeps the content
}
