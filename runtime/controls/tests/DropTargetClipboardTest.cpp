/*
 * Packs file names and text into memory blocks or onto the clipboard and reads them back, also
 * checking the block's layout, a shortened block and a missing file.
 */
#include "runtime/controls/VUX.DropTarget.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(DropTargetClipboard, FileDropBlocksAndTextsRoundTrip) {
    TVUXStringList files;
    files.Add(u"/music/\u00e9t\u00e9.flac");
    files.Add(u"/x");
    HGLOBAL h = WideMakeDropHandle(&files);
    ASSERT_NE(h, nullptr);
    // The names have 15 and 2 characters and a zero each, 19 wide characters or 38 bytes; with
    // header and last zero that makes 60.
    EXPECT_EQ(GlobalSize(h), 22u + 2 * (15 + 1 + 2 + 1));
    auto* p = static_cast<const std::uint8_t*>(GlobalLock(h));
    EXPECT_EQ(p[0], 20);
    EXPECT_EQ(p[16] & p[17] & p[18] & p[19], 0xFF);
    GlobalUnlock(h);
    TVUXStringList back;
    EXPECT_TRUE(WideFilesFromHGLOBAL(h, &back));
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back.GetString(0), u"/music/\u00e9t\u00e9.flac");
    GlobalFree(h);

    // A block whose names run to its end without the closing zeros stops at the end.
    std::uint8_t cut[24] = {20};
    // A nonzero wide flag. From offset 20 only "a" and one zero fit, so the list's own closing
    // zero is absent.
    cut[16] = 1;
    cut[20] = 'a';
    HGLOBAL bad = GlobalAllocFromData(cut, sizeof cut);
    TVUXStringList one;
    EXPECT_TRUE(WideFilesFromHGLOBAL(bad, &one));
    EXPECT_EQ(one.GetString(0), u"a");
    GlobalFree(bad);

    WideCopyStringToClipBoard(u"copied \u2713");
    EXPECT_EQ(WideTextFromClipboard(CF_UNICODETEXT), u"copied \u2713");
    WideCopyFilesToClipBoard(&files);
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_HDROP));
    WideCopyFileToClipBoard(u"/no/such/file");
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_HDROP)) << "a missing file leaves the clipboard alone";
}

} // namespace
