/*
 * Checks a block of interleaved float frames and a raw byte buffer that can feed it. The tests
 * fill them with counting ramps, so a value read back tells which frame it came from after frames
 * were removed, moved or cut off. Counts that go in by reference come back as the number really
 * taken.
 */
#include "shared/sound/JEB.Buffer.h"
#include "shared/sound/JEB.Samples.h"
#include "shared/sound/JEB.Types.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Float i of the result is start + i across all channels, so frame n of a stereo ramp begins with
// start + 2n.
std::vector<float> Ramp(Integer frames, Integer channels, float start = 0) {
    std::vector<float> v(std::size_t(frames * channels));
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = start + float(i);
    return v;
}

} // namespace

TEST(Samples, RemovalMovesThePointerUntilHalfTheCapacityIsConsumed) {
    TJEBSamples s(2, 4096);
    EXPECT_EQ(s.FrameSize(), 8);
    auto data = Ramp(4096, 2);
    Integer frames = 4096;
    s.LoadFrom(data.data(), frames);
    EXPECT_EQ(frames, 4096);
    float* const base = s.Items();
    for (Integer i = 1; i <= 3; ++i) {
        s.Remove(100);
        EXPECT_EQ(s.Items(), base + 200 * i);
        EXPECT_EQ(s.Consumed(), 100 * i);
    }
    // The three removals dropped 300 stereo frames, which are 600 floats of a ramp from 0.
    EXPECT_FLOAT_EQ(s.Items()[0], 600);
    s.Remove(1747); // consumed 2047: still a pointer move
    EXPECT_EQ(s.Items(), base + 2 * 2047);
    s.Remove(1); // consumed reaches 2048: the rest moves to the base
    EXPECT_EQ(s.Items(), base);
    EXPECT_EQ(s.Consumed(), 0);
    EXPECT_EQ(s.Count(), 4096 - 2048);
    EXPECT_FLOAT_EQ(s.Items()[0], 4096);
    // Writing a full capacity behind the moved pointer stays inside the allocation (ASan checks).
    s.Remove(2000);
    // 48 frames are still held, so only 4048 of the 4096 offered fit.
    auto more = Ramp(4096, 2);
    frames = 4096;
    s.LoadFrom(more.data(), frames);
    EXPECT_EQ(frames, 4096 - 48);
    EXPECT_EQ(s.GetUnused(), 0);
    EXPECT_EQ(s.GetUsedInBytes(), 4096 * 8);
    // Removing more than is held empties the block, and a negative count changes nothing.
    s.Remove(9999);
    EXPECT_EQ(s.Count(), 0);
    s.Remove(-5);
    EXPECT_EQ(s.Count(), 0);
}

TEST(Samples, AssignLoadFromAndFlush) {
    TJEBSamples a(2, 16), b(2, 16), c(1, 16), d(2, 8);
    auto data = Ramp(10, 2, 1);
    Integer frames = 10;
    a.LoadFrom(data.data(), frames);
    b.Assign(a);
    EXPECT_EQ(b.Count(), 10);
    EXPECT_EQ(std::memcmp(a.Items(), b.Items(), 80), 0);
    // Assign is all or nothing: c has another channel count, and d has room for 8 frames, not 10.
    EXPECT_THROW(c.Assign(a), EZOLVOutSystemException);
    EXPECT_THROW(d.Assign(a), EZOLVOutSystemException);
    try {
        c.LoadFrom(a);
        FAIL();
    } catch (const EZOLVOutSystemException& e) {
        EXPECT_EQ(e.Message(), u"TJEBSamples.LoadFrom");
    }
    d.LoadFrom(a); // room for 8 of the 10
    EXPECT_EQ(d.Count(), 8);
    EXPECT_EQ(a.Count(), 2);
    // The 8 frames that d took have left a; they were 16 floats, so the ramp from 1 goes on at 17.
    EXPECT_FLOAT_EQ(a.Items()[0], 17);

    // Whole frames from a byte buffer; the bytes leave the buffer.
    TJEBBuffer buf(100);
    std::memcpy(buf.Data(), data.data(), 80);
    buf.SetUsed(80);
    TJEBSamples e(2, 6);
    e.LoadFrom(buf);
    EXPECT_EQ(e.Count(), 6);
    // Six frames of 8 bytes are 48 of the 80 bytes, and the rest starts at the 13th float.
    EXPECT_EQ(buf.Used(), 32);
    EXPECT_FLOAT_EQ(reinterpret_cast<float*>(buf.Data())[0], 13);

    e.Flush(true);
    EXPECT_EQ(e.Count(), 0);
    EXPECT_FLOAT_EQ(e.Items()[0], 0);
    // Channel counts are held within 1 to 8.
    EXPECT_EQ(TJEBSamples(0).Channels(), 1);
    EXPECT_EQ(TJEBSamples(12).Channels(), 8);
}

TEST(Samples, ScaleAndAmplitude) {
    TJEBSamples s(2, 8);
    std::vector<float> data = {0.1f, -0.7f, 0.3f, 0.2f, 0.33333334f, -0.5f};
    Integer frames = 3;
    s.LoadFrom(data.data(), frames);
    s.Scale(0, 1.0f);
    EXPECT_EQ(std::memcmp(s.Items(), data.data(), 24), 0);
    s.Scale(0, 1.00001f); // within the library's tolerance of 1
    EXPECT_EQ(std::memcmp(s.Items(), data.data(), 24), 0);
    // The first argument is a frame, not a channel: frame 0 keeps its values and everything from
    // index 2 on doubles.
    s.Scale(1, 2.0f);
    EXPECT_FLOAT_EQ(s.Items()[0], 0.1f);
    EXPECT_FLOAT_EQ(s.Items()[2], 0.6f);
    EXPECT_FLOAT_EQ(s.Items()[5], -1.0f);
    EXPECT_FLOAT_EQ(jebGetMaxAmplitude(s.Items(), 6), 1.0f);
    EXPECT_FLOAT_EQ(jebGetMaxAmplitude(s.Items(), 2), 0.7f);
    // This call passes over the -0.7 at index 1.
    EXPECT_FLOAT_EQ(jebGetMaxAmplitude(s.Items(), 2, 2), 0.6f);
}

TEST(Samples, ByteBuffer) {
    TJEBBuffer b(16);
    std::memcpy(b.Data(), "0123456789", 10);
    b.SetUsed(10);
    b.SetSize(64);
    EXPECT_EQ(b.Used(), 10);
    EXPECT_EQ(std::memcmp(b.Data(), "0123456789", 10), 0);
    // Shrinking cuts the used bytes down to the new size, and SetUsed is held between 0 and that
    // size.
    b.SetSize(4);
    EXPECT_EQ(b.Used(), 4);
    b.SetUsed(-5);
    EXPECT_EQ(b.Used(), 0);
    b.SetUsed(100);
    EXPECT_EQ(b.Used(), 4);
    char out[100];
    EXPECT_EQ(b.MoveTo(out, 100), 4);
    EXPECT_EQ(b.Used(), 0);
    EXPECT_EQ(std::memcmp(out, "0123", 4), 0);
}
