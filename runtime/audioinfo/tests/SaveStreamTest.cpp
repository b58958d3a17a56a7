/*
 * Checks a stream that edits a file without touching it until Commit. A 3000-byte random file is
 * changed through Replace, SetSize and WriteBuffer, then compared with a string built by hand. The
 * inode tells the two ways of saving apart: rewritten in place, or a new file renamed over the old
 * one. The last test runs the same kind of replacement on plain memory streams.
 */
#include "runtime/audioinfo/QEK.Core.Saving.h"

#include "platform/rtl/SysUtils.h"
#include "platform/rtl/UnicodeConv.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace zolv::testing;
using namespace std::string_literals;

namespace {

struct SaveStreamTest : ::testing::Test {
    std::filesystem::path path = MakeTempDir("save") / "song.mp3";
    // Built from path, so it must stay declared after it; members are initialised in declaration
    // order.
    UnicodeString name = rtl::Utf8ToUtf16(path.string());
    std::string original = RandomBytes(3000, 7);

    void SetUp() override { WriteFileBytes(path, original); }
    ino_t Inode() {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return st.st_ino;
    }
    // Leaves the position at the end, so set it again before any further read or write.
    std::string ReadAll(TStream& s) {
        std::string out(std::size_t(s.Size()), '\0');
        s.SetPosition(0);
        s.ReadBuffer(out.data(), s.Size());
        return out;
    }
};

} // namespace

TEST_F(SaveStreamTest, EditsThatKeepOffsetsAreWrittenInPlace) {
    const ino_t before = Inode();
    TQEKSaveStream s(name);
    ASSERT_TRUE(s.GetIsValid());
    s.Replace(0, 100, std::string(100, 'H').data(), 100); // a tag rewritten into its own space
    s.SetSize(2900);                                      // the end tag shrinks...
    s.SetPosition(2900);
    s.WriteBuffer("TAIL", 4); // ...and gets new bytes
    EXPECT_TRUE(s.IsInPlace());
    // 100 new bytes, original bytes 100 to 2899, then 4 at the old cut: 2904 in all.
    const std::string expected = std::string(100, 'H') + original.substr(100, 2800) + "TAIL";
    EXPECT_EQ(ReadAll(s), expected);
    s.Commit();
    EXPECT_EQ(ReadFileBytes(path), expected);
    EXPECT_EQ(Inode(), before);
}

TEST_F(SaveStreamTest, MovedAudioGoesToANewFileRenamedOver) {
    const ino_t before = Inode();
    ::chmod(path.c_str(), 0640);
    std::vector<float> progress;
    struct Sink : TObject {
        std::vector<float>* out;
        void On(TObject*, float p) { out->push_back(p); }
    } sink;
    sink.out = &progress;
    TQEKSaveStream s(name);
    // 500 bytes in place of 100 push the rest back by 400, so original byte 100 is now read at
    // 500.
    s.Replace(0, 100, std::string(500, 'H').data(), 500);
    EXPECT_FALSE(s.IsInPlace());
    // Reads see the audio at its new place before anything is written.
    std::string head(10, '\0');
    s.SetPosition(500);
    s.ReadBuffer(head.data(), 10);
    EXPECT_EQ(head, original.substr(100, 10));
    EXPECT_EQ(ReadFileBytes(path), original);
    s.Commit(TVUXProgressEvent(&sink, &Sink::On), nullptr);
    EXPECT_EQ(ReadFileBytes(path), std::string(500, 'H') + original.substr(100));
    EXPECT_NE(Inode(), before);
    struct stat st {};
    ::stat(path.c_str(), &st);
    // The new file has to take over the mode of the one it replaces.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    ASSERT_FALSE(progress.empty());
    EXPECT_FLOAT_EQ(progress.back(), 100.f);
    // Nothing is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1);
}

TEST_F(SaveStreamTest, ReplaceAndSizeFollowStreamInsertDataRules) {
    TQEKSaveStream s(name);
    // Only 10 bytes follow 2990, so the size becomes 3000 - 10 + 2 = 2992.
    s.Replace(2990, 1000, "xy", 2); // a size past the end is what is left
    EXPECT_EQ(s.Size(), 2992);
    s.Replace(5000, 0, "z", 1); // a position past the end is the end
    EXPECT_EQ(s.Size(), 2993);
    s.SetSize(3000); // grows with zeros
    s.SetPosition(2990);
    std::string tail(10, '?');
    s.ReadBuffer(tail.data(), 10);
    // The s suffix keeps the seven zeros in the literal; without it the string would end after
    // "xyz".
    EXPECT_EQ(tail, "xyz\0\0\0\0\0\0\0"s);
    s.Replace(0, 3000, nullptr, 0);
    EXPECT_EQ(s.Size(), 0);
    s.Commit();
    EXPECT_EQ(ReadFileBytes(path), "");
}

TEST_F(SaveStreamTest, AnAbandonedSaveLeavesTheFile) {
    {
        // The inner scope destroys the stream without a Commit, which must drop the edit.
        TQEKSaveStream s(name);
        s.Replace(0, 10, "new", 3);
    }
    EXPECT_EQ(ReadFileBytes(path), original);
    TQEKSaveStream missing(u"/nonexistent/x.mp3");
    EXPECT_FALSE(missing.GetIsValid());
    // A file that can't be opened shows first in GetIsValid; the exception comes with Commit, not
    // the constructor.
    EXPECT_THROW(missing.Commit(), EWriteError);
}

TEST(SaveStream, OtherStreamsGetTheBlockMove) {
    TMemoryStream m;
    m.WriteBuffer("0123456789", 10);
    TMemoryStream data;
    data.WriteBuffer("AB", 2);
    // Takes out the 5 bytes "23456" at position 2 and puts in "AB", which leaves 10 - 5 + 2 = 7
    // bytes.
    QEKStreamReplace(&m, &data, 2, 5, {});
    std::string out(std::size_t(m.Size()), '\0');
    m.SetPosition(0);
    m.ReadBuffer(out.data(), m.Size());
    EXPECT_EQ(out, "01AB789");
}
