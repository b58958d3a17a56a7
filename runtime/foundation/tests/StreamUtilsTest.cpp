/*
 * Exercises the stream helpers: scalar and string reads and writes, text loading with encoding
 * detection, file load and save, copying, splicing and searching. Most tests load a TMemoryStream
 * through Fill, call a helper, then compare the bytes, the return value and often the position
 * left behind. The text tests depend on process-wide code page settings, so they change these
 * through scope objects that restore them. File splices are checked against the same edit made by
 * a Python script, and memory splices against literal strings.
 */
#include "runtime/foundation/VUX.StreamUtils.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/UnicodeConv.h"
#include "runtime/foundation/VUX.FileUtils.h"

#include "runtime/foundation/tests/FileTestSupport.h"
#include "runtime/foundation/tests/StreamTestSupport.h"

#include <filesystem>

namespace {

// Clears first so that a stream can be reused with shorter content, and rewinds because writing
// leaves the position at the end. A caller that wants to append must seek to the end itself.
void Fill(TMemoryStream& m, const std::string& bytes) {
    m.Clear();
    m.WriteBuffer(bytes.data(), Int64(bytes.size()));
    m.SetPosition(0);
}

// Sets the ANSI code page for one test, so ANSI and UTF-8 decode differently.
TEST(StreamUtilsExact, ScalarsAreLittleEndianAndShortReadsRaise) {
    TMemoryStream m;
    StreamWriteByte(&m, 0x01);
    StreamWriteWord(&m, 0x0302);
    StreamWriteInteger(&m, 0x07060504);
    StreamWriteInt64(&m, 0x0F0E0D0C0B0A0908LL);
    StreamWriteBoolean(&m, true);
    // The widths add up to 1 + 2 + 4 + 8 + 1 = 16 bytes. The first 15 count upwards, so a swapped
    // byte or a wrong width shows at once.
    EXPECT_EQ(Bytes(m), std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x01", 16));
    m.SetPosition(0);
    EXPECT_EQ(StreamReadByte(&m), 1);
    EXPECT_EQ(StreamReadWord(&m), 0x0302);
    EXPECT_EQ(StreamReadInteger(&m), 0x07060504);
    EXPECT_EQ(StreamReadInt64(&m), 0x0F0E0D0C0B0A0908LL);
    EXPECT_TRUE(StreamReadBoolean(&m));

    // Three bytes are one short of an Integer. The explicit length is needed because the literal
    // holds zero bytes.
    Fill(m, std::string("\x05\x00\x00", 3));
    // Caught by hand instead of with EXPECT_THROW, because the message text is checked too.
    try {
        StreamReadInteger(&m);
        FAIL() << "no exception";
    } catch (const EReadError& e) {
        EXPECT_EQ(e.Message(), u"Stream read error");
    }
    Fill(m, "\x07");
    EXPECT_TRUE(StreamReadBoolean(&m)); // any non-zero byte
    char c = 0;
    // The one byte has been read, so the stream is at its end; this reader reports that with false
    // where the Integer reader raises.
    EXPECT_FALSE(StreamReadAnsiChar(&m, c));
    StreamReadBuffer(&m, nullptr, 0); // a count of 0 does nothing

    Fill(m, "abc");
    EXPECT_EQ(StreamReadStringA(&m, 2), "ab");
    EXPECT_THROW(StreamReadStringA(&m, 0x7FFFFFFF), EReadError); // raises before allocating
    // The position is still 2 after the failed read, so three padding bytes overwrite the c and
    // end at 5, the size checked below. A negative count writes nothing.
    EXPECT_EQ(StreamWritePadding(&m, 3), 3);
    EXPECT_EQ(StreamWritePadding(&m, -1), 0);
    EXPECT_EQ(m.Size(), 5);
    m.SetPosition(0);
    StreamSkip(&m, 2);
    EXPECT_EQ(m.Position(), 2);
}

TEST(StreamUtilsExact, StringWithLength) {
    TMemoryStream m;
    // The prefix is a two-byte count of UTF-16 units, not of bytes. An empty string takes 2 bytes,
    // and two characters take 2 + 2 * 2 = 6.
    EXPECT_EQ(StreamWriteStringWithLen(&m, u""), 2);
    EXPECT_EQ(Bytes(m), std::string("\0\0", 2));
    EXPECT_EQ(StreamWriteStringWithLen(&m, u"hé"), 6);
    m.SetPosition(0);
    EXPECT_EQ(StreamReadStringWithLen(&m), u"");
    EXPECT_EQ(StreamReadStringWithLen(&m), u"hé");
    // Starts non-empty to show that a read at the end of the stream clears the string as well as
    // returning 0.
    UnicodeString s = u"x";
    EXPECT_EQ(StreamReadStringWithLen(&m, s), 0); // end of the stream
    EXPECT_EQ(s, u"");

    // Too long for its count: nothing is written.
    const Int64 before = m.Size();
    // 65536 is the first length that does not fit the 16-bit count; 65535, tried below, is the
    // largest that does.
    EXPECT_THROW(StreamWriteStringWithLen(&m, UnicodeString(65536, u'a')), EWriteError);
    EXPECT_EQ(m.Size(), before);
    m.Clear();
    EXPECT_EQ(StreamWriteStringWithLen(&m, UnicodeString(65535, u'a')), 2 + 2 * 65535);

    // A short tail is what there is, not an error.
    Fill(m, std::string("\x05\x00h\x00i\x00", 6));
    // The count promises 5 units but only 4 bytes follow, so two units come back.
    EXPECT_EQ(StreamReadStringWithLen(&m), u"hi");
}

TEST(StreamUtilsText, WriteInEncodings) {
    CodePageScope cp(1252);
    struct Case {
        TStringEncoding enc;
        std::string bom, body;
    };
    // The UTF-16 bodies contain zero bytes, so their length of 8 is passed explicitly. For
    // writing, stAuto gives the same mark and bytes as stUnicode.
    for (const Case& c : {Case{stANSI, "", "caf\xE9"}, Case{stUTF8, "\xEF\xBB\xBF", "caf\xC3\xA9"},
                          Case{stUnicode, "\xFF\xFE", std::string("c\0a\0f\0\xE9\0", 8)},
                          Case{stAuto, "\xFF\xFE", std::string("c\0a\0f\0\xE9\0", 8)}}) {
        TMemoryStream m;
        StreamWriteBOM(&m, c.enc);
        // The returned count covers the body without the mark: 4 bytes for ANSI, 5 for UTF-8 and 8
        // for UTF-16.
        EXPECT_EQ(StreamWriteString(&m, u"café", c.enc), Integer(c.body.size()));
        EXPECT_EQ(Bytes(m), c.bom + c.body) << int(c.enc);
        m.SetPosition(0);
        // The default is stANSI in each round, so the UTF-8 and UTF-16 texts load correctly only
        // if their marks are recognised.
        EXPECT_EQ(WideLoadString(&m, stANSI), u"café") << int(c.enc);
    }
}

TEST(StreamUtilsText, LoadDetectsMarksElseUsesTheDefault) {
    CodePageScope cp(1252);
    struct Case {
        std::string bytes;
        TStringEncoding def, detected;
        UnicodeString text;
    };
    // A mark wins over the default, as the stANSI row with a UTF-8 mark shows. Without one, a
    // stUTF8 default holds only if the bytes decode as UTF-8, and stAuto falls back to ANSI under
    // this code page. An empty stream reports the default it was given.
    const Case cases[] = {
        {"\xFF\xFE\x41", stAuto, stUnicode, u""},  // a mark and half a unit
        {"\xFF\xFE", stAuto, stUnicode, u""},      // the mark alone is an empty UTF-16 text
        {"caf\xC3\xA9", stAuto, stANSI, u"cafÃ©"}, // no UTF-8 guessing without the default
        {"caf\xC3\xA9", stUTF8, stUTF8, u"café"},
        {"caf\xE9", stUTF8, stANSI, u"café"}, // not UTF-8: read as ANSI, and told so
        {"\xEF\xBB\xBFok", stANSI, stUTF8, u"ok"},
        {"", stUTF8, stUTF8, u""},
    };
    for (const Case& c : cases) {
        TMemoryStream m;
        Fill(m, c.bytes);
        TStringEncoding detected;
        UnicodeString text;
        WideLoadString(&m, c.def, detected, text, 0);
        EXPECT_EQ(detected, c.detected) << c.bytes;
        EXPECT_EQ(text, c.text) << c.bytes;
    }
    TMemoryStream m;
    Fill(m, "abcdef");
    TStringEncoding detected;
    UnicodeString text;
    // The last argument limits how much is read: 3 takes the first three of six characters, while
    // the 0 used in the loop above reads everything.
    WideLoadString(&m, stANSI, detected, text, 3);
    EXPECT_EQ(text, u"abc");
}

// Under a UTF-8 ANSI code page (a Linux locale) 8-bit text is read in DefaultCodePage when one
// is set, else in the code page charset detection finds, never as U+FFFD.
TEST(StreamUtilsText, EightBitTextUnderAUtf8CodePage) {
    // This setting is process-wide, so the Restore object resets it on every way out of the test,
    // including a failed assertion.
    rtl::SetSystemAnsiCodePage(CP_UTF8);
    struct Restore {
        ~Restore() { rtl::SetSystemAnsiCodePage(0); }
    } restore;
    // These bytes cannot pass as UTF-8: CF opens a two-byte sequence, but the E5 after it is not a
    // continuation byte.
    const std::string russian =
        "\xCF\xE5\xF1\xED\xFF \xEE \xEB\xFE\xE1\xE2\xE8 \xE8 \xF0\xE0\xE7\xEB\xF3\xEA\xE5, "
        "\xEA\xEE\xF2\xEE\xF0\xF3\xFE \xEF\xE5\xEB\xE8 \xE2\xF1\xE5 \xEB\xE5\xF2\xEE";
    // Decoded with an explicit code page, so the expected text does not depend on the settings
    // under test.
    const UnicodeString expected = WideFromAnsi(russian, 1251);
    // All six pairs of default and code page must give the same result, so neither a UTF-8 default
    // nor a missing code page may change the text.
    for (const TStringEncoding def : {stUTF8, stAuto, stANSI})
        for (const Cardinal systemCodePage : {0u, 1251u}) {
            SCOPED_TRACE(std::to_string(def) + " " + std::to_string(systemCodePage));
            CodePageScope cp(systemCodePage);
            TMemoryStream m;
            Fill(m, russian);
            TStringEncoding detected;
            UnicodeString text;
            Cardinal codePage = 0;
            WideLoadString(&m, def, detected, text, 0, codePage);
            EXPECT_EQ(detected, stANSI);
            EXPECT_EQ(codePage, 1251u);
            EXPECT_EQ(text, expected);
        }
    // UTF-8 stays UTF-8, with no code page to remember.
    CodePageScope cp(0);
    TMemoryStream m;
    Fill(m, "caf\xC3\xA9");
    TStringEncoding detected;
    UnicodeString text;
    // Starts at 7 so that the 0 checked below must have been written by the call. The same bytes
    // with stAuto decoded as ANSI under code page 1252 in the table test; here they are read as
    // UTF-8.
    Cardinal codePage = 7;
    WideLoadString(&m, stAuto, detected, text, 0, codePage);
    EXPECT_EQ(text, u"caf\u00E9");
    EXPECT_EQ(codePage, 0u);
}

TEST(StreamUtilsFiles, SaveReplacesAndLoadAppends) {
    const fs::path dir = MakeTempDir("su");
    const UnicodeString f = W(dir / "t.txt");
    ASSERT_TRUE(WideSaveString(f, u"first version", stUTF8, true));
    EXPECT_EQ(ReadFileBytes(dir / "t.txt"), "\xEF\xBB\xBF"
                                            "first version");
    // Much shorter than the first text, so leftover bytes would show if the file were overwritten
    // in place without being cut.
    ASSERT_TRUE(WideSaveString(f, u"2", stANSI, false));
    EXPECT_EQ(ReadFileBytes(dir / "t.txt"), "2");
    EXPECT_EQ(WideLoadString(f, stAuto), u"2");
    // A missing file loads as an empty string and a missing folder makes the save return false;
    // neither raises.
    EXPECT_EQ(WideLoadString(W(dir / "missing"), stAuto), u"");
    EXPECT_FALSE(WideSaveString(W(dir / "no/such/t.txt"), u"x", stANSI, false));
    ASSERT_TRUE(AnsiSaveString(f, "raw\x01"));
    EXPECT_EQ(ReadFileBytes(dir / "t.txt"), "raw\x01");
    // No temporary file is left beside the target.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    TMemoryStream m;
    Fill(m, "head-");
    // Fill left the position at 0. Moving to the end puts the file's bytes after "head-", and the
    // load then rewinds the stream to 0.
    m.Seek(0, soEnd);
    ASSERT_TRUE(StreamLoadFromFile(&m, f));
    EXPECT_EQ(Bytes(m), "head-raw\x01");
    EXPECT_EQ(m.Position(), 0);
    EXPECT_FALSE(StreamLoadFromFile(&m, W(dir / "missing")));
    EXPECT_EQ(StreamCreateReader(W(dir / "missing")), nullptr);

    ASSERT_TRUE(StreamSaveToFile(&m, W(dir / "s.bin")));
    EXPECT_EQ(ReadFileBytes(dir / "s.bin"), "head-raw\x01");
    EXPECT_FALSE(StreamSaveToFile(&m, W(dir / "no/such/s.bin")));

    bool called = false;
    // Must come from new: the final true hands ownership to StreamLoad, which deletes the stream,
    // so it must not be used after the call.
    auto* owned = new TMemoryStream;
    Fill(*owned, "123456789");
    StreamLoad([&](TStream* s) { called = s->Size() == 9; }, owned, true); // freed (ASan checks)
    EXPECT_TRUE(called);
}

TEST(StreamUtilsFiles, CopyVariants) {
    TMemoryStream src, dst;
    Fill(src, "0123456789");
    // Position 7 must be ignored, because the form without a count copies the source from its
    // start.
    src.SetPosition(7);
    EXPECT_EQ(StreamCopy(&dst, &src), 10); // whole source from 0
    EXPECT_EQ(Bytes(dst), "0123456789");
    dst.Clear();
    src.SetPosition(2);
    // With a count, copying starts at the current position: 3 bytes from 2 are "234". The
    // four-argument form takes an offset first, so 8, 2 appends "89".
    EXPECT_EQ(StreamCopy(&dst, &src, 3), 3);
    EXPECT_EQ(Bytes(dst), "234");
    EXPECT_EQ(StreamCopy(&dst, &src, 8, 2), 2);
    EXPECT_EQ(Bytes(dst), "23489");
    EXPECT_EQ(dst.Position(), 5);
    // Bytes 8 to 12 are asked for but the source ends after byte 9, so the copy raises instead of
    // coming up short.
    EXPECT_THROW(StreamCopy(&dst, &src, 8, 5), EReadError);
    // Bigger than one copy buffer.
    const std::string big = zolv::testing::RandomBytes(200000, 3);
    Fill(src, big);
    dst.Clear();
    StreamCopy(&dst, &src);
    EXPECT_EQ(Bytes(dst), big);
}

// The same splice done by an outside tool, compared with cmp.
void CheckSpliceAgainstPython(const fs::path& dir, const std::string& original, Int64 pos, Int64 size,
                              const std::string& data) {
    SCOPED_TRACE("pos " + std::to_string(pos) + " size " + std::to_string(size) + " data " +
                 std::to_string(data.size()));
    WriteFileBytes(dir / "ours.bin", original);
    WriteFileBytes(dir / "theirs.bin", original);
    WriteFileBytes(dir / "data.bin", data);
    {
        // The inner block closes the file before the Python run and cmp, so the comparison reads
        // finished content.
        TVUXFileStream f(W(dir / "ours.bin"), fmOpenReadWrite);
        ASSERT_TRUE(f.GetIsValid());
        TMemoryStream d;
        Fill(d, data);
        std::vector<float> reports;
        struct Recorder {
            std::vector<float>* out;
            void On(TObject*, float p) { out->push_back(p); }
        } rec{&reports};
        StreamInsertData(&f, &d, pos, size, TVUXProgressEvent(&rec, &Recorder::On), nullptr);
        // Progress may repeat a value but must not go backwards or pass 100.
        EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
        for (float p : reports)
            EXPECT_LE(p, 100.0f);
    }
    // Keeps the first p bytes, inserts the data and resumes at p + n. With p 100, n 10 and 20
    // bytes of data, the old byte 110 lands at 120.
    const std::string script = "import sys\n"
                               "p, n = int(sys.argv[2]), int(sys.argv[3])\n"
                               "b = open(sys.argv[1], 'rb').read()\n"
                               "d = open(sys.argv[4], 'rb').read()\n"
                               "open(sys.argv[1], 'wb').write(b[:p] + d + b[p + n:])\n";
    ASSERT_EQ(
        zolv::testing::RunTool({"/usr/bin/python3", "-c", script, (dir / "theirs.bin").string(),
                                std::to_string(pos), std::to_string(size), (dir / "data.bin").string()}),
        0);
    EXPECT_EQ(zolv::testing::RunTool({"cmp", (dir / "ours.bin").string(), (dir / "theirs.bin").string()}), 0);
}

TEST(StreamUtilsInsert, SplicesAFileLikePython) {
    ZOLV_REQUIRE_TOOL("/usr/bin/python3");
    ZOLV_REQUIRE_TOOL("cmp");
    const fs::path dir = MakeTempDir("splice");
    const std::string original = zolv::testing::RandomBytes(2600000, 11); // over two 1 MiB blocks
    const std::string grow = zolv::testing::RandomBytes(1500000, 12);
    CheckSpliceAgainstPython(dir, original, 100, 10, std::string(20, 'G')); // 10 bytes by 20
    // Six bytes replace 2,000,000, so the tail moves down from 2,005,000 to 5,006 and the file
    // must be cut to 600,006 bytes.
    CheckSpliceAgainstPython(dir, original, 5000, 2000000, "shrink");
    // The tail moves up by 1,499,997 bytes, more than 1 MiB, so it has to be moved without
    // overwriting parts not yet read.
    CheckSpliceAgainstPython(dir, original, 1, 3, grow); // grows by more than a block
    CheckSpliceAgainstPython(dir, original, 777, 4, "same");
    // The last two cases are the limits: inserting exactly at the end, and replacing the whole
    // file with nothing.
    CheckSpliceAgainstPython(dir, original, 2600000, 0, "append");
    CheckSpliceAgainstPython(dir, original, 0, 2600000, "");
}

TEST(StreamUtilsInsert, MemoryStreamEdgesAndFailingProgress) {
    TMemoryStream m, d;
    Fill(m, "0123456789abcdefghij");
    Fill(d, "XXXXXXXXXXYYYYYYYYYY");
    struct Thrower {
        int calls = 0;
        void On(TObject*, float) {
            ++calls;
            throw Exception(u"display gone");
        }
    } t;
    // The exception from the progress handler must not escape or stop the splice. Bytes 5 to 14
    // give way to 20 new ones, so 20 bytes become 30, and the call count proves that the handler
    // did throw.
    StreamInsertData(&m, &d, 5, 10, TVUXProgressEvent(&t, &Thrower::On));
    EXPECT_EQ(Bytes(m), "01234XXXXXXXXXXYYYYYYYYYYfghij");
    EXPECT_GT(t.calls, 0);
    // A null data stream removes the region; a size past the end takes what is left.
    StreamInsertData(&m, nullptr, 25, 1000);
    EXPECT_EQ(Bytes(m), "01234XXXXXXXXXXYYYYYYYYYY");
    StreamInsertData(&m, nullptr, 0, 5);
    EXPECT_EQ(Bytes(m), "XXXXXXXXXXYYYYYYYYYY");
}

TEST(StreamUtilsSearch, PatternsAcrossBlocksAndTies) {
    TMemoryStream m;
    std::string hay(10000, 'x');
    hay.replace(4094, 6, "NEEDLE"); // crosses the first 4096-byte read
    hay.replace(9000, 4, "LAST");
    Fill(m, hay);
    m.SetPosition(10);
    RawByteString found;
    // The result is an offset from the start of the stream, not from position 10, and this form
    // leaves the position alone. NEEDLE wins although LAST is listed first, because it occurs
    // earlier.
    EXPECT_EQ(StreamFindStringEx(&m, {"LAST", "NEEDLE"}, found, 100000), 4094);
    EXPECT_EQ(found, "NEEDLE");
    EXPECT_EQ(m.Position(), 10);
    // StreamFindString moves the stream to the match. EEDL matches at 4095 and NEED at 4094, so
    // list order does not matter here.
    EXPECT_TRUE(StreamFindString(&m, {"EEDL", "NEED"}, found, 100000));
    EXPECT_EQ(found, "NEED"); // earliest offset wins
    EXPECT_EQ(m.Position(), 4094);
    EXPECT_EQ(StreamFindStringEx(&m, {"NEE", "NEED"}, found, 100000), 4094);
    EXPECT_EQ(found, "NEE"); // same offset: the first listed
    // Starts one byte past the N. The failed search further down leaves the position where this
    // one put it, at 9000.
    m.SetPosition(4095);
    EXPECT_TRUE(StreamFindString(&m, "LAST", 100000));
    EXPECT_EQ(m.Position(), 9000);
    EXPECT_FALSE(StreamFindString(&m, "absent", 100000));
    EXPECT_EQ(m.Position(), 9000);

    // The search limit stops the search well before a far match.
    std::string far(200000, 'y');
    far.replace(150000, 3, "FAR");
    Fill(m, far);
    EXPECT_EQ(StreamFindStringEx(&m, {"FAR"}, found, 1000), -1);
    EXPECT_EQ(StreamFindStringEx(&m, {"FAR"}, found, 200000), 150000);

    // Zero bytes are not found where the stream holds none, and a pattern longer than a
    // block is still found.
    Fill(m, "abc");
    // Built with a length because a literal of zero bytes would become an empty string. An empty
    // pattern, tried next, does not match anything either.
    EXPECT_EQ(StreamFindStringEx(&m, {std::string(2, '\0')}, found, 100), -1);
    EXPECT_EQ(StreamFindStringEx(&m, {""}, found, 100), -1);
    std::string longPattern = zolv::testing::RandomBytes(5000, 9);
    // The filler puts the 5000-byte pattern at 7000, and "tail" keeps the match from ending
    // exactly with the stream.
    Fill(m, std::string(7000, 'z') + longPattern + "tail");
    EXPECT_EQ(StreamFindStringEx(&m, {longPattern}, found, 1 << 20), 7000);
}

} // namespace
