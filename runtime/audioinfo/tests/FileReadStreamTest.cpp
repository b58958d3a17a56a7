/*
 * Compares the tail-keeping read stream with a plain file stream by running the same seeks and
 * reads on both. Files of several sizes are written first, then each read must give equal bytes
 * and leave an equal position.
 */
#include "runtime/audioinfo/NUQ.FileReadStream.h"

#include "platform/rtl/UnicodeConv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The bytes follow no short pattern, so a read from the wrong place does not match by chance.
std::string PatternBytes(std::size_t size) {
    std::string s(size, '\0');
    unsigned v = 12345;
    for (auto& c : s) {
        v = v * 1103515245u + 12345u;
        c = char(v >> 16);
    }
    return s;
}

// The position is added to the bytes, so one comparison covers both. The result shrinks to what
// was really read.
std::string ReadBack(TStream& stream, Int64 position, Int64 count, TSeekOrigin origin = soBeginning) {
    std::string out(std::size_t(std::max<Int64>(count, 0)), '\0');
    stream.Seek(position, origin);
    const Int64 n = stream.Read(out.data(), count);
    out.resize(std::size_t(std::max<Int64>(n, 0)));
    return out + "@" + std::to_string(stream.Position());
}

} // namespace

// Every read, in the tail, across its start, past the end and by each seek origin, gives what a
// plain file stream gives, for files shorter and longer than the kept tail.
TEST(FileReadStream, ReadsAsAPlainFileStreamDoes) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("zolv-readstream-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    for (const std::size_t size :
         {std::size_t(0), std::size_t(100), std::size_t(TNUQFileReadStream::TailSize), std::size_t(20000)}) {
        const auto path = dir / ("f" + std::to_string(size));
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before it is opened below.
        std::ofstream(path, std::ios::binary) << PatternBytes(size);
        const UnicodeString name = rtl::Utf8ToUtf16(path.string());
        TNUQFileReadStream ours(name);
        TVUXFileStream plain(name, fmOpenRead | fmShareDenyNone);
        ASSERT_TRUE(ours.GetIsValid());
        EXPECT_EQ(ours.Size(), plain.Size());
        const Int64 n = Int64(size);
        // Order matters: the soCurrent read starts wherever the read before it left each stream.
        const struct {
            Int64 position, count;
            TSeekOrigin origin;
        } reads[] = {{0, 10, soBeginning},       {n - 3, 3, soBeginning}, {n - 128, 128, soBeginning},
                     {n - 32, 64, soBeginning},  {-15, 15, soEnd},        {n - 9000, 9000, soBeginning},
                     {n - 8193, 2, soBeginning}, {n, 5, soBeginning},     {n + 10, 5, soBeginning},
                     {5, 7, soCurrent},          {0, n, soBeginning},     {-n, 1, soEnd}};
        for (const auto& r : reads) {
            // Short files make some starts negative: with 100 bytes, n - 128 is -28.
            if (r.origin == soBeginning && r.position < 0) continue;
            EXPECT_EQ(ReadBack(ours, r.position, r.count, r.origin),
                      ReadBack(plain, r.position, r.count, r.origin))
                << "size " << size << ", at " << r.position << ", " << r.count << " bytes";
        }
        char c = 'x';
        EXPECT_LT(ours.Write(&c, 1), 1);
    }
    EXPECT_FALSE(TNUQFileReadStream(rtl::Utf8ToUtf16((dir / "missing").string())).GetIsValid());
    std::filesystem::remove_all(dir);
}
