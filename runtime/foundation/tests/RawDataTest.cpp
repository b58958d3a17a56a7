/*
 * Fills byte buffers with known values and checks what resizing, cursor moves and removal from the
 * front leave behind. The filled count stays between 0 and the size, and the cursor between 0 and
 * the filled count.
 */
#include "runtime/foundation/VUX.RawData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

namespace {

// Byte i gets the value i + 1, so a value tells where it came from. The buffer must already hold n
// bytes, as the fill does not check.
void FillUsed(TVUXCustomByteBuffer& b, Integer n) {
    std::iota(b.Data(), b.Data() + n, Byte(1));
    b.SetUsed(n);
}

TEST(RawData, ResizingKeepsTheFilledBytes) {
    TVUXCustomByteBuffer b(16);
    EXPECT_EQ(b.Size(), 16);
    EXPECT_EQ(b.Used(), 0);
    FillUsed(b, 10);
    b.SetSize(64);
    ASSERT_EQ(b.Used(), 10);
    EXPECT_EQ(b.DataBytes(), b.Data());
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(b.Data()[i], i + 1);
    for (int i = 10; i < 64; ++i)
        ASSERT_EQ(b.Data()[i], 0); // new bytes are zero
    // Shrinking below the filled part cuts Used from 10 to 4.
    b.SetSize(4);
    EXPECT_EQ(b.Used(), 4);
    EXPECT_EQ(b.Data()[3], 4);
    b.SetSize(-1); // ignored
    EXPECT_EQ(b.Size(), 4);
    b.SetSize(0);
    EXPECT_EQ(b.Data(), nullptr);
    EXPECT_EQ(b.Used(), 0);

    b.SetSize(8);
    b.SetUsed(-5);
    // Out-of-range counts are clamped: -5 to 0, and 100 to the size of 8.
    EXPECT_EQ(b.Used(), 0);
    b.SetUsed(100);
    EXPECT_EQ(b.Used(), 8);
    b.Data()[0] = 9;
    b.Flush(true);
    EXPECT_EQ(b.Used(), 0);
    EXPECT_EQ(b.Data()[0], 0);
}

TEST(RawData, CursorStaysWithinTheFilledBytes) {
    TVUXByteBuffer b(32);
    FillUsed(b, 20);
    b.SetCursor(50);
    EXPECT_EQ(b.Cursor(), 20);
    b.SetCursor(-1);
    EXPECT_EQ(b.Cursor(), 0);
    b.SetCursor(15);
    EXPECT_EQ(b.GetAvailable(), 5);
    b.SetSize(10); // shrinking below the cursor pulls it back
    EXPECT_EQ(b.Cursor(), 10);
    EXPECT_EQ(b.GetAvailable(), 0);
    b.Flush();
    EXPECT_EQ(b.Cursor(), 0);
}

TEST(RawData, RemovingFromTheFront) {
    TVUXRemovableByteBuffer b(64);
    FillUsed(b, 30);
    EXPECT_EQ(b.GetUnused(), 34);
    b.Remove(10);
    EXPECT_EQ(b.Used(), 20);
    // Ten bytes are gone, so the eleventh is now in front.
    EXPECT_EQ(b.Data()[0], 11);
    std::vector<Byte> out(100, 0xEE);
    EXPECT_EQ(b.MoveTo(out.data(), 5), 5);
    EXPECT_EQ(out[0], 11);
    EXPECT_EQ(out[4], 15);
    // Asks for 100 but gets the 15 left of 20 after the first 5; the 0xEE behind them proves
    // nothing more was written.
    EXPECT_EQ(b.MoveTo(out.data(), 100), 15);
    EXPECT_EQ(out[14], 30);
    EXPECT_EQ(out[15], 0xEE);
    EXPECT_EQ(b.Used(), 0);
    EXPECT_EQ(b.MoveTo(out.data(), 100), 0);
    b.Remove(-3);
    EXPECT_EQ(b.Used(), 0);
}

} // namespace
