/*
 * Checks the pull chain of sound stages and the parts around it: a circular frame buffer, a fading
 * volume and an error log. In the chain a format set on the last stage travels back to the source,
 * while GetData asks the same way and the frames come forward in the caller's block. Two small
 * test classes count the calls that reach them. The buffer is used in pairs, BeginRead or
 * BeginWrite offering a pointer and a frame count and the matching End call saying how many were
 * used.
 */
#include "shared/sound/JEB.Classes.h"
#include "shared/sound/JEB.Data.h"
#include "shared/sound/tests/AllocationCounter.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// A source that appends a counter and records what reached it.
class TCountingSource : public TJEBDataSource {
public:
    Integer formatChanges = 0, flushes = 0, prebuffers = 0;
    float next = 0;
    // Fills all the free room, with the same counter value on each channel of a frame, so frame n
    // of a fresh source holds n. FreeRoom is asked again in each round because AddCount moves the
    // end of the used part.
    void GetData(TJEBSamples& samples) override {
        TVUXLockGuard guard(lock_);
        while (samples.GetUnused() > 0) {
            float* p = samples.FreeRoom();
            for (Integer c = 0; c < samples.Channels(); ++c)
                p[c] = next;
            next += 1;
            samples.AddCount(1);
        }
    }
    void Prebuffering() override { ++prebuffers; }

protected:
    void SafeFlush() override { ++flushes; }
    void SafeFormatChanged() override { ++formatChanges; }
};

// Counts format changes and then runs the inherited handler, so the stage still behaves as a plain
// transmitter.
class TRecordingTransmitter : public TJEBDataTransmitter {
public:
    Integer formatChanges = 0;

protected:
    void SafeFormatChanged() override {
        ++formatChanges;
        TJEBDataTransmitter::SafeFormatChanged();
    }
};

} // namespace

TEST(Stages, FormatsTravelTowardTheSourceFramesBack) {
    TCountingSource source;
    TRecordingTransmitter a, b;
    // The chain is b, then a, then later the source; b is the end that the test pulls from.
    b.SetSource(&a);
    const auto f = TJEBStreamFormat::Create(sf32Float, 2, 48000);
    b.SetFormat(f);
    EXPECT_EQ(b.formatChanges, 1);
    EXPECT_TRUE(a.StreamFormat() == f);

    // A transmitter without a source leaves the block alone.
    TJEBSamples block(2, 16);
    a.GetData(block);
    EXPECT_EQ(block.Count(), 0);

    // Setting a source hands it the stage's format at once.
    a.SetSource(&source);
    EXPECT_TRUE(source.StreamFormat() == f);
    EXPECT_EQ(source.formatChanges, 1);
    // Setting an equal format is no change, so neither counter moves.
    b.SetFormat(f);
    EXPECT_EQ(b.formatChanges, 1);
    EXPECT_EQ(source.formatChanges, 1);

    b.GetData(block);
    EXPECT_EQ(block.Count(), 16);
    // Index 31 is the second channel of frame 15, the last of the 16 frames.
    EXPECT_FLOAT_EQ(block.Items()[31], 15);
    b.Prebuffering();
    EXPECT_EQ(source.prebuffers, 1);
    b.Flush();
    EXPECT_EQ(source.flushes, 1);

    b.SetFormat(TJEBStreamFormat::Create(sf32Float, 1, 44100));
    EXPECT_EQ(source.StreamFormat().Channels, 1);
    // The first change came with SetSource, the second with this new format.
    EXPECT_EQ(source.formatChanges, 2);
}

TEST(Stages, CircularBufferWrapsAndCompacts) {
    TJEBCircularByteBuffer b(8, 2);
    EXPECT_EQ(b.MaximumWrite(), 2);
    float* p = nullptr;
    Integer frames = 0;
    EXPECT_FALSE(b.BeginRead(p, frames));
    float v = 0;
    // Four writes of 2 stereo frames store the values 0 to 15 and fill the buffer.
    for (Integer written = 0; written < 8;) {
        b.BeginWrite(p, frames);
        ASSERT_EQ(frames, 2);
        for (Integer i = 0; i < 2 * frames; ++i)
            p[i] = v++;
        b.EndWrite(frames);
        written += frames;
    }
    // A full and an empty buffer both have their two positions at 0 here; Wrapped tells them
    // apart, true when full and false once all is read.
    EXPECT_EQ(b.WritePosition(), 0);
    EXPECT_TRUE(b.Wrapped());
    EXPECT_EQ(b.GetDataAmount(), 8);
    b.BeginWrite(p, frames);
    EXPECT_EQ(frames, 0); // full
    float expect = 0;
    for (Integer read = 0; read < 8;) {
        ASSERT_TRUE(b.BeginRead(p, frames));
        EXPECT_FLOAT_EQ(p[0], expect);
        // A piece may have any length, so the next first value is worked out from the frames just
        // read, at two floats each.
        expect += 2 * frames;
        b.EndRead(frames);
        read += frames;
    }
    EXPECT_EQ(b.GetDataAmount(), 0);
    EXPECT_FALSE(b.Wrapped());
    EXPECT_EQ(b.ReadPosition(), 0);

    // Five readable frames at an offset; Compact(2) keeps the first two at the start.
    for (Integer i = 0; i < 3; ++i) {
        // The three writes hold 100 to 103, 104 to 107 and 108 to 111.
        b.BeginWrite(p, frames);
        for (Integer k = 0; k < 2 * frames; ++k)
            p[k] = float(100 + i * 4 + k);
        b.EndWrite(frames);
    }
    b.BeginRead(p, frames);
    // A reader may take less than it was offered; this drops only the frame with 100 and 101.
    b.EndRead(1);
    EXPECT_EQ(b.GetDataAmount(), 5);
    b.Compact(2);
    EXPECT_EQ(b.GetDataAmount(), 2);
    EXPECT_EQ(b.ReadPosition(), 0);
    // Positions count bytes while amounts count frames: 2 frames of 2 channels at 4 bytes are 16.
    EXPECT_EQ(b.WritePosition(), 16);
    b.BeginRead(p, frames);
    EXPECT_EQ(frames, 2);
    EXPECT_FLOAT_EQ(p[0], 102);
    // Claiming more than was offered cannot move the positions past each other.
    b.EndRead(50);
    EXPECT_EQ(b.GetDataAmount(), 0);
    b.Flush();
    EXPECT_EQ(b.WritePosition(), 0);
}

// One thread writes and one reads, with no lock in the test itself. The values stay far below 2 to
// the power of 24, so a float counts them exactly.
TEST(Stages, CircularBufferBetweenTwoThreads) {
    TJEBCircularByteBuffer b(64, 1);
    constexpr Integer total = 20000;
    std::thread writer([&] {
        float next = 0;
        while (next < total) {
            float* p;
            Integer frames;
            b.BeginWrite(p, frames);
            // The last piece is cut so that the writer stops at total; when the buffer is full,
            // frames is 0 and the thread yields.
            frames = std::min(frames, Integer(total - next));
            for (Integer i = 0; i < frames; ++i)
                p[i] = next++;
            b.EndWrite(frames);
            if (frames == 0) std::this_thread::yield();
        }
    });
    float expect = 0;
    bool ordered = true;
    while (expect < total) {
        float* p;
        Integer frames;
        if (!b.BeginRead(p, frames)) {
            std::this_thread::yield();
            continue;
        }
        for (Integer i = 0; i < frames; ++i)
            ordered = ordered && p[i] == expect++;
        b.EndRead(frames);
    }
    // A std::thread must be joined before it is destroyed, or the program terminates.
    writer.join();
    EXPECT_TRUE(ordered);
    EXPECT_EQ(b.GetDataAmount(), 0);
}

TEST(Stages, FadeKeepsTheDelayThenRampsToTheTarget) {
    TJEBVolume v(1.0f);
    EXPECT_FALSE(v.NotUnity());
    // The 100 frames include the delay of 20, so the ramp from 1 to 0 has 80 steps of 1/80.
    v.Fade(0.0f, 100, 20);
    EXPECT_TRUE(v.Fading());
    EXPECT_FLOAT_EQ(v.Step(), -1.0f / 80);
    std::vector<float> gains;
    // The value is noted before each step: entries 0 to 20 still show the start, and entry 21 is
    // the first one lowered. The limit of 120 ends the loop even if the fade does not.
    for (Integer frame = 0; frame < 120 && v.Fading(); ++frame) {
        gains.push_back(v.Value());
        v.FadingCalculateNextValue();
    }
    for (Integer i = 0; i <= 20; ++i)
        EXPECT_FLOAT_EQ(gains[std::size_t(i)], 1.0f) << i;
    EXPECT_NEAR(gains[21], 1.0f - 1.0f / 80, 1e-6);
    EXPECT_NEAR(double(gains.size()), 100, 1);
    EXPECT_FALSE(v.Fading());
    EXPECT_TRUE(v.Silent());
    EXPECT_FLOAT_EQ(v.Value(), 0);

    // A fade of no length sets the value at once.
    v.Fade(0.5f, 0, 0);
    EXPECT_FALSE(v.Fading());
    EXPECT_FLOAT_EQ(v.Value(), 0.5f);
    EXPECT_TRUE(v.NotUnity());
    // The value is already at the target, so no fade starts in spite of the 1000 frames.
    v.Fade(0.5f, 1000, 0);
    EXPECT_FALSE(v.Fading());
    v.Fade(2.0f, 1.0, 100, 0.5); // clamped to 1, 100 frames with 50 delayed
    EXPECT_FLOAT_EQ(v.Target(), 1.0f);
    EXPECT_EQ(v.Delay(), 50);
    // The value goes from 0.5 to 1 in the 50 frames left after the delay, which is 0.01 a frame.
    EXPECT_FLOAT_EQ(v.Step(), 0.5f / 50);
    // The calls beyond the 100th leave the value at its target.
    for (Integer i = 0; i < 200; ++i)
        v.FadingCalculateNextValue();
    EXPECT_FALSE(v.NotUnity());
    EXPECT_FLOAT_EQ(v.Value(), 1.0f);
}

TEST(Stages, ErrorLogReport) {
    TJEBErrorLog log;
    EXPECT_TRUE(log.GetEmpty());
    log.SetInfo(-1, u"Device not found");
    EXPECT_FALSE(log.GetEmpty());
    // The code is printed in decimal and as eight hex digits, so -1 shows as FFFFFFFF. The file
    // line is left out while no name is set.
    EXPECT_EQ(log.MakeReport(), u"Code: -1 (FFFFFFFF)\r\nMessage: Device not found\r\n");
    log.SetFileName(u"/music/a.flac");
    // The new code and message replace the old ones, but the file name set before stays. The
    // details follow the dashes with no line end added.
    log.SetInfo(2, u"Cannot open", u"line 1\r\nline 2");
    EXPECT_EQ(log.MakeReport(), u"File: /music/a.flac\r\nCode: 2 (00000002)\r\nMessage: Cannot open\r\n"
                                u"-------------------------\r\nline 1\r\nline 2");
    EXPECT_EQ(log.GetString(2), u"line 1\r\nline 2");
    // An index without a text gives an empty string.
    EXPECT_EQ(log.GetString(7), u"");
    log.Reset();
    EXPECT_TRUE(log.GetEmpty());
    EXPECT_EQ(log.MakeReport(), u"");
}

TEST(Stages, PullingThroughStagesAllocatesNothing) {
    if (!alloc_count::Install()) GTEST_SKIP() << "needs a sanitizer build for the malloc hooks";
    TCountingSource source;
    TRecordingTransmitter a, b;
    a.SetSource(&source);
    b.SetSource(&a);
    b.SetFormat(TJEBStreamFormat::Create(sf32Float, 2, 48000));
    TJEBSamples block(2, 4096);
    TJEBVolume v(1.0f);
    // 100 blocks of 4096 frames make 409600 steps, so the fade ends in the 25th block and the
    // steps after it are measured too.
    v.Fade(0.0f, 100000, 0);
    EXPECT_EQ(alloc_count::During([&] {
                  for (Integer i = 0; i < 100; ++i) {
                      // Without emptying the block, it would stay full after the first round and
                      // the source would have nothing to write.
                      block.Flush(false);
                      b.GetData(block);
                      for (Integer f = 0; f < block.Count(); ++f)
                          v.FadingCalculateNextValue();
                  }
              }),
              0);
}
