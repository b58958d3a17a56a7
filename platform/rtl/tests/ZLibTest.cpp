#include "platform/rtl/ZLib.h"

#include "platform/rtl/Streams.h"

#include <gtest/gtest.h>

#include <string>

namespace {
TBytes Text(const std::string& s) {
    return TBytes(s.begin(), s.end());
}
UnicodeString MessageOf(const TBytes& packed, std::size_t limit) {
    try {
        ZDecompress(packed.data(), packed.size(), limit);
    } catch (const EZDecompressionError& e) {
        return e.Message();
    }
    return u"(no error)";
}
} // namespace

TEST(ZLib, RoundTripsBlocksAndStreams) {
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "skin " + std::to_string(i % 97) + "\n";
    const TBytes plain = Text(text);
    const TBytes packed = ZCompress(plain.data(), plain.size(), zcMax);
    ASSERT_LT(packed.size(), plain.size());
    EXPECT_EQ(packed[0], 0x78); // a zlib header, not raw deflate
    EXPECT_EQ(ZDecompress(packed.data(), packed.size(), plain.size()), plain);

    TBytesStream in(plain), out;
    ZCompressStream(&in, &out, zcFastest);
    EXPECT_EQ(ZDecompress(out.Memory(), static_cast<std::size_t>(out.Size()), plain.size()), plain);

    const TBytes empty = ZCompress(nullptr, 0);
    EXPECT_TRUE(ZDecompress(empty.data(), empty.size(), 0).empty());
}

TEST(ZLib, DamagedStreamsRaiseZlibsOwnTextAndTheLimitHoldsBeforeAllocation) {
    const TBytes plain(100000, 'a');
    TBytes packed = ZCompress(plain.data(), plain.size(), zcMax);
    EXPECT_EQ(MessageOf(TBytes(packed.begin(), packed.begin() + packed.size() / 2), plain.size()),
              u"buffer error");
    EXPECT_EQ(MessageOf(Text("not zlib at all"), 100), u"data error");
    // A small block that inflates far beyond the limit stops at the limit.
    EXPECT_EQ(MessageOf(packed, 1000), u"output limit exceeded");
    // Chunks stop when the sink says so.
    std::size_t calls = 0;
    ZDecompressChunks(
        packed.data(), packed.size(), [&](const Byte*, std::size_t) { return ++calls < 2; }, 1024);
    EXPECT_EQ(calls, 2u);
}

// Blocks up to kInflateOnceUpTo inflate once into a growing buffer, larger ones are measured
// first: both give the same bytes and both stop at the limit.
TEST(ZLib, SmallAndLargeBlocksInflateAlikeAndKeepTheLimit) {
    std::uint32_t seed = 1;
    TBytes noise(kInflateOnceUpTo + 4096); // does not compress: its block is over the bound
    for (Byte& b : noise)
        b = Byte((seed = seed * 1664525u + 1013904223u) >> 24);
    const TBytes little(300000, 'z');
    for (const TBytes* plain : std::initializer_list<const TBytes*>{&little, &noise}) {
        const TBytes packed = ZCompress(plain->data(), plain->size(), zcFastest);
        EXPECT_EQ(packed.size() > kInflateOnceUpTo, plain == &noise);
        EXPECT_EQ(ZDecompress(packed.data(), packed.size(), plain->size()), *plain);
        EXPECT_EQ(MessageOf(packed, plain->size() - 1), u"output limit exceeded");
    }
}
