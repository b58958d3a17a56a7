// The read-ahead cache over computed sources: its geometry, hits after read-ahead, misses after
// far seeks, reuse of passed chunks, sources that stop or fail, and a reader that is served
// from memory while the read-ahead thread waits on a blocked source.

#include "shared/sound/JEB.BufferedStream.h"

#include "platform/rtl/SysUtils.h"
#include "platform/rtl/UnicodeConv.h"
#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/sound/tests/StreamTestSupport.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

using soundtest::Pattern;
using soundtest::TPatternStream;

namespace {

constexpr Int64 MB = 1048576;

struct Cached {
    ComPtr<TPatternStream> source;
    ComPtr<TJEBBufferedStream> stream;
    Cached(Int64 size, Integer megabytes, TJEBBufferedStreamManager* manager = nullptr)
        : source(rtl::New<TPatternStream>(size)),
          stream(rtl::New<TJEBBufferedStream>(source.Get(), megabytes, manager)) {}

    // Runs read-ahead steps until nothing moves (the thread's job, done here in the test's thread).
    void Fill() {
        for (;;) {
            const Int64 before = stream->WritePosition();
            stream->Update();
            if (stream->WritePosition() == before) return;
        }
    }
    std::string Read(Int64 count) {
        std::string s(std::size_t(count), '\0');
        s.resize(std::size_t(stream->Read(s.data(), count)));
        return s;
    }
    // Reads and checks the bytes; returns how many reads reached the source.
    int ReadChecked(Int64 count) {
        const Int64 at = stream->GetPosition();
        const int before = source->Reads();
        const std::string got = Read(count);
        EXPECT_EQ(got.size(), std::size_t(std::max<Int64>(0, std::min(count, stream->GetSize() - at))));
        EXPECT_TRUE(got == Pattern(at, Int64(got.size()))) << "at " << at;
        return source->Reads() - before;
    }
};

} // namespace

TEST(BufferedStream, GeometryFollowsTheFileAndTheSetting) {
    struct Case {
        Int64 size;
        Integer megabytes;
        Int64 cache;
        Integer chunk, count;
        bool whole;
    };
    const Case cases[] = {
        {3 * MB, 50, 4 * MB, 419430, 11, true}, // the last chunk only for the remaining 4 bytes
        {200 * MB, 10, 10 * MB, 1048576, 10, false},
        {500 * MB, 10, 10 * MB, 1048576, 10, false},
        {0, 1, 1 * MB, 104857, 11, true},
        {1 * MB, 1, 1 * MB, 104857, 11, true},
        {1 * MB + 1, 1, 1 * MB, 104857, 11, false},
        {4096 * MB, 1, 1 * MB, 104857, 11, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Cached s(c.size, c.megabytes);
        EXPECT_EQ(s.stream->CacheSize(), c.cache);
        EXPECT_EQ(s.stream->ChunkSize(), c.chunk);
        EXPECT_EQ(s.stream->ChunkCount(), c.count);
        EXPECT_EQ(s.stream->WholeFile(), c.whole);
        EXPECT_EQ(s.stream->GetSize(), c.size);
    }
    auto source = ComPtr<TPatternStream>(rtl::New<TPatternStream>(100));
    EXPECT_THROW(TJEBBufferedStream(source.Get(), 0, nullptr), EArgumentException);
}

TEST(BufferedStream, SmallFileIsReadWholeAndEveryReadAndSeekIsAHit) {
    Cached s(3 * MB, 50);
    s.Fill();
    EXPECT_EQ(s.stream->WritePosition(), 3 * MB);
    const int sourceReads = s.source->Reads();
    while (s.stream->GetPosition() < 3 * MB)
        EXPECT_EQ(s.ReadChecked(std::min<Int64>(70001, 3 * MB - s.stream->GetPosition())), 0);
    struct Hop {
        Int64 offset;
        Integer origin;
        Int64 expected;
    };
    for (const Hop& h :
         {Hop{1234567, 0, 1234567}, Hop{-1000, 1, 1233577}, Hop{-5000, 2, 3 * MB - 5000}, Hop{100, 0, 100}}) {
        ASSERT_EQ(s.stream->Seek(h.offset, h.origin), S_OK);
        EXPECT_EQ(s.stream->GetPosition(), h.expected);
        EXPECT_EQ(s.ReadChecked(10), 0);
        EXPECT_EQ(s.stream->WritePosition(), 3 * MB); // seeks do not restart read-ahead
    }
    s.Fill();
    EXPECT_EQ(s.source->Reads(), sourceReads);
    // Past the end the source is asked (a file may have grown since).
    ASSERT_EQ(s.stream->Seek(0, 2), S_OK);
    EXPECT_EQ(s.Read(10), "");
}

TEST(BufferedStream, LargeFileReadsAheadAtMostTheCacheReusingPassedChunks) {
    // A small setting keeps the test quick: eleven chunks of 419430 bytes.
    Cached s(200 * MB, 4);
    const Int64 capacity = Int64(s.stream->ChunkCount()) * s.stream->ChunkSize();
    ASSERT_EQ(capacity, 11 * 419430);
    for (int step = 0; step < 48; ++step) { // 12 MB: every chunk is reused twice
        s.Fill();
        const Int64 ahead = s.stream->WritePosition() - s.stream->GetPosition();
        EXPECT_LE(ahead, capacity);
        EXPECT_GT(ahead, capacity - 419430);
        EXPECT_EQ(s.ReadChecked(262144), 0) << "step " << step;
    }

    // Far ahead: misses read the source directly until read-ahead catches up there.
    ASSERT_EQ(s.stream->Seek(150 * MB + 12345, 0), S_OK);
    EXPECT_EQ(s.stream->WritePosition(), 150 * MB + 12345);
    EXPECT_GT(s.ReadChecked(4096), 0);
    s.Fill();
    EXPECT_EQ(s.ReadChecked(3 * MB), 0);

    // A reader that ran past read-ahead (reading the source itself) is not followed over the
    // bytes it took: read-ahead goes on from where it is.
    EXPECT_GT(s.ReadChecked(6 * MB), 0);
    s.Fill();
    EXPECT_EQ(s.stream->WritePosition(), s.stream->GetPosition() + capacity);
    EXPECT_EQ(s.ReadChecked(1 * MB), 0);

    // Back again: the chunks ahead of the new place are taken for it.
    ASSERT_EQ(s.stream->Seek(1 * MB, 0), S_OK);
    s.Fill();
    EXPECT_EQ(s.stream->WritePosition(), 1 * MB + capacity);
    EXPECT_EQ(s.ReadChecked(3 * MB), 0);

    // The end: the last bytes, then nothing.
    ASSERT_EQ(s.stream->Seek(-100000, 2), S_OK);
    s.Fill();
    EXPECT_EQ(s.ReadChecked(100000), 0);
    EXPECT_EQ(s.Read(1), "");
    EXPECT_FALSE(s.stream->Update());
}

TEST(BufferedStream, ReadOnlyAndFaultySources) {
    {
        Cached s(1000, 1);
        Int64 written = 7;
        EXPECT_EQ(s.stream->Write("x", 1, &written), E_NOTIMPL);
        EXPECT_EQ(written, 0);
        EXPECT_EQ(s.stream->SetSize(10), E_NOTIMPL);
        EXPECT_EQ(s.stream->Seek(0, 3), E_INVALIDARG);
        EXPECT_EQ(s.stream->Seek(-50, 0), S_OK);
        EXPECT_EQ(s.stream->GetPosition(), 0);
        EXPECT_EQ(s.stream->Read(nullptr, 10), 0);
    }
    {
        // Cut short: read-ahead stops instead of asking again on every pass, and reads end there.
        Cached s(3 * MB, 50);
        s.source->DeliverUpTo(1 * MB);
        s.Fill();
        EXPECT_EQ(s.stream->WritePosition(), 1 * MB);
        EXPECT_FALSE(s.stream->Update());
        EXPECT_EQ(s.Read(2 * MB).size(), std::size_t(1 * MB));
        // A seek gives it another try.
        s.source->DeliverUpTo(INT64_MAX);
        ASSERT_EQ(s.stream->Seek(0, 0), S_OK);
        s.Fill();
        EXPECT_EQ(s.stream->WritePosition(), 3 * MB);
    }
    {
        // A source that cannot seek gives nothing rather than bytes from another place.
        Cached s(3 * MB, 50);
        s.source->FailSeeks(true);
        s.Fill();
        EXPECT_EQ(s.stream->WritePosition(), 0);
        EXPECT_EQ(s.Read(100), "");
    }
}

TEST(BufferedStream, ReadsAFileThroughTheFileAdapter) {
    const auto dir = zolv::testing::MakeTempDir("cache");
    const std::string bytes = Pattern(0, 3 * MB);
    zolv::testing::WriteFileBytes(dir / "f.bin", bytes);
    ComPtr<TZOLVFileStreamAdapterEx> file =
        rtl::New<TZOLVFileStreamAdapterEx>(rtl::Utf8ToUtf16((dir / "f.bin").string()), fmOpenRead);
    ComPtr<TJEBBufferedStream> cached =
        rtl::New<TJEBBufferedStream>(static_cast<IZOLVFileStream*>(file.Get()), 50);
    std::string got(bytes.size(), '\0');
    Int64 at = 0;
    while (at < Int64(got.size())) {
        const Int64 n = cached->Read(got.data() + at, std::min<Int64>(65000, Int64(got.size()) - at));
        ASSERT_GT(n, 0);
        at += n;
    }
    EXPECT_TRUE(got == bytes);
}

// The reader is served from memory while the read-ahead thread waits inside a blocked source
// read; only a miss has to wait for the source.
TEST(BufferedStream, HitsDoNotWaitForABlockedSource) {
    const Int64 chunk = 419430; // 3 MB with 50 MB: chunk 0 is filled by the first wake
    ComPtr<TPatternStream> source = rtl::New<TPatternStream>(3 * MB);
    source->BlockFrom(chunk);
    ComPtr<TJEBBufferedStream> stream = rtl::New<TJEBBufferedStream>(source.Get(), 50);
    // However the test ends, the read-ahead thread gets out before the stream goes.
    struct Release {
        TPatternStream* source;
        ~Release() { source->Unblock(); }
    } release{source.Get()};
    std::string one(1, '\0');
    ASSERT_EQ(stream->Read(one.data(), 1), 1); // wakes read-ahead for the next chunk
    ASSERT_TRUE(source->Entered().WaitFor(60000));

    // Another stream comes and goes meanwhile: its own reads go to its source directly.
    {
        Cached other(1 * MB, 10, TJEBBufferedStream::DefaultManager());
        EXPECT_EQ(other.Read(1000), Pattern(0, 1000));
    }

    std::string rest(std::size_t(chunk - 1), '\0');
    EXPECT_EQ(stream->Read(rest.data(), chunk - 1), chunk - 1);
    EXPECT_TRUE(source->Blocked()) << "the hit waited for the source";
    EXPECT_TRUE(one + rest == Pattern(0, chunk));

    source->Unblock();
    std::string next(1000, '\0');
    EXPECT_EQ(stream->Read(next.data(), 1000), 1000);
    EXPECT_TRUE(next == Pattern(chunk, 1000));
}
