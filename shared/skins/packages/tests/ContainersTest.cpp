// The package containers: our version-6 packages against hand-computed bytes and Debian's
// python3 zlib, every older container from the hand-made fixtures of tests/data/skins (written
// by make-fixtures.py, independently of our writer), and hostile packages that must be refused
// without large allocations.

#include "platform/rtl/SysUtils.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/rtl/ZLib.h"
#include "runtime/foundation/VUX.StreamUtils.h"
#include "shared/skins/packages/RUK.Skins.Utils.h"
#include "shared/skins/packages/RUK.Skins.h"
#include "shared/skins/packages/RUK.Skins.v211.h"
#include "shared/skins/packages/RUK.Skins.v260.h"
#include "shared/skins/packages/RUK.Skins.v300.h"
#include "shared/skins/packages/RUK.Skins.v350.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>

using zolv::testing::MakeTempDir;
using zolv::testing::ReadFileBytes;

#if defined(__SANITIZE_ADDRESS__)
// A hostile package must never make a reader ask for much memory: under ASan a request above
// this aborts the test.
extern "C" const char* __asan_default_options() {
    // ASan asks this hook for its options while it starts up, so the limit holds without
    // ASAN_OPTIONS being set in the environment.
    return "max_allocation_size_mb=300";
}
#endif

namespace {

// A fixed seed makes Save repeatable, so whole packages can be compared byte by byte. Its four
// bytes all differ, which also shows the byte order: it stands in the package as 04030201.
const Cardinal kSeed = 0x01020304;

// The source folder is compiled in, so the fixtures are found whatever the working directory is.
std::filesystem::path DataDir() {
    return std::filesystem::path(ZOLV_TEST_SOURCE_DIR) / "data" / "skins";
}

TBytes Bytes(const std::string& s) {
    return TBytes(s.begin(), s.end());
}

TBytes Fixture(const std::string& name) {
    return Bytes(ReadFileBytes(DataDir() / name));
}

// High half first and in lower case, the same form Python's bytes.hex() prints, because the zlib
// test compares the two texts directly.
std::string Hex(const TBytes& b) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (Byte c : b) {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

std::string Utf8(const UnicodeString& s) {
    return rtl::Utf16ToUtf8(s);
}

// The length is passed along with the pointer, so the contents may hold zero bytes.
void AddFile(TRUKSkin& skin, const UnicodeString& name, const std::string& data) {
    TRUKSkinFile* file = skin.Files().Add(name);
    file->GetData()->WriteBuffer(data.data(), static_cast<Int64>(data.size()));
}

// Name to contents of every file.
std::map<std::string, std::string> FilesOf(TRUKSkin& skin) {
    std::map<std::string, std::string> result;
    for (Integer i = 0; i < skin.Files().Count(); ++i) {
        TRUKSkinFile* file = skin.Files().Item(i);
        TMemoryStream* data = file->GetData();
        // Built from pointer and size, so zero bytes do not end the contents early. The map sorts
        // by name, which makes two skins compare equal whatever order their lists are in.
        result[Utf8(file->Name)] =
            std::string(static_cast<const char*>(data->Memory()), static_cast<std::size_t>(data->Size()));
    }
    return result;
}

// Returns the whole package, the five header bytes included. The bytes are copied out because the
// stream ends with this call.
TBytes Save(TRUKSkin& skin, Cardinal seed = kSeed) {
    TMemoryStream out;
    TRUKSkinFormatTUZ3v6().Save(&out, &skin, seed);
    const Byte* p = static_cast<const Byte*>(out.Memory());
    return TBytes(p, p + out.Size());
}

// Loads through the format the header names, past the manager's version check (no converters
// are part of these tests); the error text, or "" when it loaded.
std::string LoadWithFormat(const TBytes& package, TRUKSkin& skin) {
    try {
        // Four bytes of magic and one of version are read below, so anything shorter stops here.
        // The text is not empty and therefore counts as a refusal.
        if (package.size() < 5) return "short";
        TRUKSkinHeader header;
        std::memcpy(header.Magic, package.data(), 4);
        header.Version = package[4];
        TRUKSkinFormatClass format = RUKSkinManager()->FindFormat(header);
        if (!format) return "no format";
        TBytesStream stream(package);
        // A format reads from just behind the header, so the five bytes that chose it are skipped.
        stream.SetPosition(5);
        format->Load(&stream, &skin);
        return "";
    } catch (const std::exception& e) {
        const auto* ours = dynamic_cast<const Exception*>(&e);
        // The added space keeps the result from being empty when the exception carries no message,
        // since "" means that the package loaded.
        return ours ? Utf8(ours->Message()) + " " : std::string("exception ");
    }
}

std::string PixelBytes(const TVUXBitmap& bitmap) {
    // The bitmap's size is not part of the string. The round-trip test therefore checks the width
    // first; with equal widths, equal lengths also mean equal heights.
    const TRGBColors pixels = acGetBitmapBits(bitmap);
    return std::string(reinterpret_cast<const char*>(pixels.data()), pixels.size() * sizeof(TRGBQuad));
}

// The files are chosen for their edge cases: two with the same bytes, one of the same length (20)
// but with other bytes, an empty one, and a random one that hardly compresses. A writer that took
// files for identical by size alone would be caught by Other.xml.
void MakeRichSkin(TRUKSkin& skin, std::size_t bigSize = 200000) {
    skin.Details().Name = u"Round Trip";
    skin.Details().Author = u"Tester \u00e9";
    skin.Details().Info = u"Line one\r\nLine two";
    // The current version lets the manager load the package back without a converter.
    skin.Details().Version = rukDefaultSkinVersion;
    TRUKBitmap& preview = skin.Details().Preview();
    preview.SetSize(3, 2);
    TRGBColors pixels = acGetBitmapBits(preview);
    // No two of the six pixels are alike, so a swapped row or a shifted pixel shows up. Pixel 2,
    // for example, gets 80, 253, 2 and 255, and the largest i * 40 is 200, which still fits a
    // byte.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = {Byte(i * 40), Byte(255 - i), Byte(i), 255};
    acSetBitmapBits(preview, pixels);
    AddFile(skin, u"Main.xml", "<skin><form/></skin>");
    AddFile(skin, u"Copy.xml", "<skin><form/></skin>");
    AddFile(skin, u"Empty.txt", "");
    AddFile(skin, u"Big.bin", zolv::testing::RandomBytes(bigSize, 7));
    AddFile(skin, u"Other.xml", "<skin><list/></skin>");
}

} // namespace

// Saves, loads and saves again with the same seed. Equal bytes the second time show that neither
// the contents nor their order changed on the way; the rest of the test then unpacks the content
// itself to look at the file table.
TEST(SkinContainers, Version6RoundTripsByteForByteAndStoresIdenticalFilesOnce) {
    TRUKSkin skin;
    MakeRichSkin(skin);
    const TBytes first = Save(skin);

    TRUKSkin loaded;
    TBytesStream stream(first);
    // The manager reads the header itself, so the stream starts at 0 here and not at 5 as it does
    // for a format.
    ASSERT_TRUE(RUKSkinManager()->LoadSkin(&stream, &loaded));
    EXPECT_EQ(FilesOf(loaded), FilesOf(skin));
    EXPECT_EQ(loaded.Details().Name, skin.Details().Name);
    EXPECT_EQ(loaded.Details().Author, skin.Details().Author);
    EXPECT_EQ(loaded.Details().Info, skin.Details().Info);
    EXPECT_EQ(loaded.Details().Version, rukDefaultSkinVersion);
    ASSERT_EQ(loaded.Details().Preview().Width(), 3);
    EXPECT_EQ(PixelBytes(loaded.Details().Preview()), PixelBytes(skin.Details().Preview()));
    EXPECT_EQ(Save(loaded), first);

    // The content after the details block: one table, the copy sharing its original's offset.
    TBytesStream package(first);
    package.SetPosition(13);
    // Five header bytes, four of skin version and four of seed come first (5 + 4 + 4 = 13). The
    // length of the details block stands there, and the block itself begins at 17.
    const Integer detailsLength = StreamReadInteger(&package);
    const Cardinal key = rukSkinScrambleKey(kSeed);
    package.SetPosition(17 + detailsLength);
    // Undoes the scrambling with the key and inflates the rest of the package, with a limit on the
    // packed size and another on the unpacked size.
    const TBytes content = rukSkinUnpackContent(&package, &key, rukSkinMaxPackedSize, rukSkinMaxContentSize);
    TRUKMappedStream table(content.data(), static_cast<Integer>(content.size()));
    ASSERT_EQ(StreamReadInteger(&table), 5);
    std::map<std::string, std::pair<Integer, Integer>> entries;
    for (int i = 0; i < 5; ++i) {
        const std::string name = Utf8(StreamReadStringWithLen(&table));
        const Integer offset = StreamReadInteger(&table);
        // Each entry holds the name, then the offset, then the size. The offset has its own
        // statement above so that the two integers are plainly read in that order.
        entries[name] = {offset, StreamReadInteger(&table)};
    }
    // Compares offset and size together: the copy must point at the very same bytes, not merely at
    // equally long ones.
    EXPECT_EQ(entries["Copy.xml"], entries["Main.xml"]);
    // Both files are 20 bytes long, so only their contents can tell them apart.
    EXPECT_NE(entries["Other.xml"].first, entries["Main.xml"].first);
    // Stored once: the data area holds each distinct file's bytes exactly once.
    EXPECT_EQ(content.size() - static_cast<std::size_t>(table.Position()), 200000u + 20 + 20);
}

// Pins the written bytes themselves. A round trip alone would still pass if writer and reader
// changed the layout in the same way.
TEST(SkinContainers, ScrambleTailAndDetailsPaddingMatchHandComputedBytes) {
    // Key 0x01020304 ^ 0x5A0C3E17: every whole word, the fifth byte as it was.
    Byte tail[] = {1, 2, 3, 4, 5};
    // The key comes to 0x5B0E3D13, which lies in memory as 13 3d 0e 5b. Xor with 01 02 03 04 gives
    // 12 3f 0d 5f; the 05 does not fill a word and stays as it is.
    Crypt(tail, sizeof tail, rukSkinScrambleKey(kSeed));
    EXPECT_EQ(Hex(TBytes(tail, tail + 5)), "123f0d5f05");

    // Name "a": 9 bytes of details and 3 of padding; an empty table deflated at level 9
    // (78da636060600000000400 01) and scrambled.
    TRUKSkin skin;
    skin.Details().Name = u"a";
    skin.Details().Version = rukDefaultSkinVersion;
    // The lines are the header, the version words 350 and 1, the seed, the details length 12, the
    // details and the content. Unscrambled, the details start 01 00 61 00, a length of one and the
    // letter in UTF-16. The first content word 6be76d3b turns back into 78da6360, the start of the
    // zlib stream.
    EXPECT_EQ(Hex(Save(skin)), "54555a3306"
                               "5e010100"
                               "04030201"
                               "0c000000"
                               "123d6f5b133d0e5b133d0e5b"
                               "6be76d3b735d0e5b13390e5a");
    // Nothing: 7 bytes and 1 of padding.
    skin.Details().Name.clear();
    const TBytes empty = Save(skin);
    // Bytes 13 to 24 are the length and the details block. The block is all zeros before
    // scrambling, so what shows is the key itself, twice.
    EXPECT_EQ(Hex(TBytes(empty.begin() + 13, empty.begin() + 25)), "08000000133d0e5b133d0e5b");
}

// Checks the writer with a reader that shares no code with it, so a mistake made alike in our
// writing and our reading cannot cancel out.
TEST(SkinContainers, OurContentInflatesWithPythonsZlib) {
    const std::string python = "/usr/bin/python3";
    if (!std::filesystem::exists(python)) ZOLV_REQUIRE_TOOL(python);
    TRUKSkin skin;
    MakeRichSkin(skin);
    const auto dir = MakeTempDir("tuz3");
    const auto path = dir / "skin.tuz3";
    const TBytes package = Save(skin);
    zolv::testing::WriteFileBytes(path, std::string(package.begin(), package.end()));
    // An independent reader of the table: names, sizes and the bytes of each file in hex.
    const char* script = R"(
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
seed, length = struct.unpack_from("<Ii", data, 9)
key = seed ^ 0x5A0C3E17
block = bytearray(data[17 + length:])
for i in range(0, len(block) - len(block) % 4, 4):
    struct.pack_into("<I", block, i, struct.unpack_from("<I", block, i)[0] ^ key)
content = zlib.decompress(bytes(block))
count, = struct.unpack_from("<i", content, 0)
at, rows = 4, []
for _ in range(count):
    n, = struct.unpack_from("<H", content, at)
    name = content[at + 2:at + 2 + 2 * n].decode("utf-16-le")
    offset, size = struct.unpack_from("<ii", content, at + 2 + 2 * n)
    at += 10 + 2 * n
    rows.append((name, offset, size))
for name, offset, size in sorted(rows):
    print(name, size, content[at + offset:at + offset + size].hex())
)";
    std::string out;
    // The script xors whole words only and leaves up to three last bytes alone, as Crypt does. A
    // table entry takes 10 + 2 * n bytes: 2 for the name's length, 2 * n for the name and 8 for
    // offset and size, so Main.xml takes 26. After the last entry the script stands at the data
    // area, from which the offsets count.
    ASSERT_EQ(zolv::testing::RunTool({python, "-c", script, path.string()}, &out), 0);
    std::string expected;
    // Both sides list the files sorted by name, and for these ASCII names the two orders agree.
    // The line for Empty.txt ends in a space after its 0, because print also separates an empty
    // last value.
    for (const auto& [name, data] : FilesOf(skin))
        expected += name + " " + std::to_string(data.size()) + " " + Hex(Bytes(data)) + "\n";
    EXPECT_EQ(out, expected);
}

// Each fixture goes through three checks: a whole load through the format its header selects, a
// load of the details alone, and an attempt to save with that format.
TEST(SkinContainers, EveryOlderContainerReadsFromHandMadeFixtures) {
    // Info.txt starts with a UTF-8 byte order mark. The mark stays in the file's contents but must
    // be gone from the Info text, which the rows below expect as plain "Hand made".
    const std::map<std::string, std::string> table = {
        {"Info.txt", "\xef\xbb\xbfHand made"},
        {"Main.ini", "[FILE]\r\nAuthor=Ini Author\r\nSkinName=Ini Name\r\n"},
        {"Main.xml", "<skin/>"}};
    // TUZ2: names lose their first "_skin" (capitals kept), links copy their targets, a link to
    // a missing file is left out, and links.system goes.
    const std::map<std::string, std::string> tuz2 = {{"Main.xml", "<skin/>"},
                                                     {"a_skin.bmp", "twice"},
                                                     {"Big_SKIN.txt", "capitals"},
                                                     {"Copy.xml", "<skin/>"}};
    struct Case {
        const char* file;
        const char* format;
        TRUKSkinVersion version;
        const char *name, *author, *info;
        const std::map<std::string, std::string>* files;
    };
    // The first three rows expect details other than those in Main.ini, although they hold that
    // file too, so their details must come from the package's own block. The next four take name
    // and author from Main.ini and the info from Info.txt. The TUZ2 rows have no such files and
    // expect an empty info.
    const Case cases[] = {
        {"tuz3-v3.tuz3", "TRUKSkinFormatTUZ3v3", {350, 0}, "Fixture", "Tester", "Made by hand", &table},
        {"tuz3-v5.tuz3", "TRUKSkinFormatTUZ3v5", {350, 0}, "Fixture", "Tester", "Made by hand", &table},
        {"tuz3-v6.tuz3", "TRUKSkinFormatTUZ3v6", {350, 1}, "Fixture", "Tester", "Made by hand", &table},
        {"tuz3-v1.tuz3", "TRUKSkinFormatTUZ3v1", {300, 4}, "Ini Name", "Ini Author", "Hand made", &table},
        {"tuz3-v2.tuz3", "TRUKSkinFormatTUZ3v2", {300, 5}, "Ini Name", "Ini Author", "Hand made", &table},
        {"tuzp-v32.tuz3", "TRUKSkinFormatTUZPv32", {300, 2}, "Ini Name", "Ini Author", "Hand made", &table},
        {"tuzp-v33.tuz3", "TRUKSkinFormatTUZPv33", {300, 3}, "Ini Name", "Ini Author", "Hand made", &table},
        {"tuzp-v30.tuz2", "TRUKSkinFormatTUZPv30", {300, 0}, "Header Name", "Header Author", "", &tuz2},
        {"tuzp-v3.tuz2", "TRUKSkinFormatTUZPv3", {260, 0}, "Header Name", "Header Author", "", &tuz2},
        {"tuzp-v2.tuz2", "TRUKSkinFormatTUZPv2", {211, 0}, "Header Name", "Header Author", "", &tuz2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const TBytes package = Fixture(c.file);
        TRUKSkin skin;
        // An assertion, not an expectation: after a failed load the comparisons below would only
        // add noise. On failure the error text is printed.
        ASSERT_EQ(LoadWithFormat(package, skin), "");
        EXPECT_EQ(FilesOf(skin), *c.files);
        EXPECT_EQ(skin.Details().Version, c.version);
        EXPECT_EQ(Utf8(skin.Details().Name), c.name);
        EXPECT_EQ(Utf8(skin.Details().Author), c.author);
        EXPECT_EQ(Utf8(skin.Details().Info), c.info);

        TRUKSkinHeader header;
        std::memcpy(header.Magic, package.data(), 4);
        header.Version = package[4];
        TRUKSkinFormatClass format = RUKSkinManager()->FindFormat(header);
        EXPECT_EQ(Utf8(format->ClassName()), c.format);
        // Details alone agree with the whole load.
        TBytesStream stream(package);
        // The whole load used up its own stream, so the details get a fresh one, again placed
        // behind the five header bytes.
        stream.SetPosition(5);
        TRUKSkinDetails details;
        format->LoadDetails(&stream, &details);
        EXPECT_EQ(Utf8(details.Name), c.name);
        EXPECT_EQ(details.Version, c.version);
        // Only the current container is written.
        if (std::string(c.format) != "TRUKSkinFormatTUZ3v6") {
            TMemoryStream out;
            try {
                format->Save(&out, &skin);
                // Getting past this call means the old format accepted the save, which the next
                // line reports as a failure.
                ADD_FAILURE() << "saved";
            } catch (const ENotSupportedException& e) {
                // The message starts with the name of the class that was asked, so it tells the
                // formats apart.
                EXPECT_EQ(Utf8(e.Message()), std::string(c.format) + ".Save");
            }
        }
    }
    EXPECT_EQ(Utf8(RUKSkinManager()->GetSupportsExts()), "*.tuz3;*.tuz2;");
}

// Each package is tried twice. The manager may turn down an old container just because no
// converter leads to the current version, so the direct load through the format is what shows that
// the contents themselves were refused.
TEST(SkinContainers, HostilePackagesAreRefused) {
    for (const char* name :
         {"file-count-huge.tuz3", "file-size-huge.tuz3", "file-offset-negative.tuz3", "list-size-huge.tuz3",
          "details-length-huge.tuz3", "name-climbs-out.tuz3", "name-with-folder.tuz2",
          "shared-offset-bomb.tuz3", "tuz2-count-huge.tuz2", "content-not-zlib.tuz3"}) {
        SCOPED_TRACE(name);
        const TBytes package = Fixture(name);
        TRUKSkin skin;
        EXPECT_NE(LoadWithFormat(package, skin), "");
        TBytesStream stream(package);
        TRUKSkin again;
        EXPECT_FALSE(RUKSkinManager()->LoadSkin(&stream, &again));
    }
}

TEST(SkinContainers, TruncatedAndBitFlippedPackagesFail) {
    TRUKSkin skin;
    // A small random file keeps the package short, because the first loop loads it once for each
    // possible length.
    MakeRichSkin(skin, 3000);
    TBytes package = Save(skin);
    for (std::size_t size = 0; size < package.size(); ++size) {
        TRUKSkin loaded;
        // Runs from an empty stream up to a package that lacks just its last byte, and even that
        // one byte must be missed.
        TBytesStream stream(TBytes(package.begin(), package.begin() + static_cast<std::ptrdiff_t>(size)));
        ASSERT_FALSE(RUKSkinManager()->LoadSkin(&stream, &loaded)) << size;
    }
    // Within the compressed content a flip is refused by zlib's checks, or hit a bit zlib
    // does not use (the padding of the last block) and changed nothing; elsewhere a flip may
    // give other text, but never a crash.
    TBytesStream head(package);
    head.SetPosition(13);
    // The details block starts at 17 and takes the length read at 13, so the compressed content
    // begins right after it.
    const std::size_t contentStart = 17 + static_cast<std::size_t>(StreamReadInteger(&head));
    // Each byte of the header, the details and the first 64 bytes of content is tried; from there
    // each seventh is enough and keeps the run short.
    for (std::size_t at = 0; at < package.size(); at += (at < contentStart + 64 ? 1 : 7)) {
        TBytes flipped = package;
        // Xor with a single bit always changes the byte, so no round tests the package as it was.
        flipped[at] ^= 0x10;
        TRUKSkin loaded;
        TBytesStream stream(flipped);
        const bool ok = RUKSkinManager()->LoadSkin(&stream, &loaded);
        if (at >= contentStart && ok) {
            EXPECT_EQ(FilesOf(loaded), FilesOf(skin)) << at;
        }
    }
}

// Tries both sides of the limit: 131069 is the largest length accepted and 131070 the first
// refused, while 0 and -4 fail for not being positive. The stream is built without magic and
// version byte, since LoadDetails starts behind them.
TEST(SkinContainers, DetailsLengthBounds) {
    const Cardinal key = rukSkinScrambleKey(kSeed);
    for (Integer length : {0, -4, 131070, 131069, 8}) {
        SCOPED_TRACE(length);
        TMemoryStream s;
        StreamWriteWord(&s, 350);
        StreamWriteWord(&s, 1);
        StreamWriteInteger(&s, static_cast<Integer>(kSeed));
        StreamWriteInteger(&s, length);
        // For 0 and -4 no block is written. The test also keeps -4 from being cast to an enormous
        // vector size.
        if (length > 0) {
            // The vector starts out as zeros, so after unscrambling the reader finds empty texts.
            // At 131069 bytes there are 32767 whole words and one last byte, which Crypt leaves at
            // zero.
            TBytes block(static_cast<std::size_t>(length));
            Crypt(block.data(), block.size(), key);
            s.WriteBuffer(block.data(), length);
        }
        s.SetPosition(0);
        TRUKSkinDetails details;
        const bool fits = length > 0 && length <= 131069;
        try {
            rukSkinFormatClass<TRUKSkinFormatTUZ3v6>()->LoadDetails(&s, &details);
            // Reached only when nothing was thrown; the handler below expects the opposite, so
            // each length is checked whichever way it goes.
            EXPECT_TRUE(fits);
            EXPECT_TRUE(details.Name.empty());
        } catch (const Exception& e) {
            EXPECT_FALSE(fits);
            EXPECT_EQ(Utf8(e.Message()), "TRUKSkinFormatTUZ3v6.DetailsLoad fails");
        }
    }
    // Details too long to be read again are not written.
    TRUKSkin skin;
    // 70000 characters take 140000 bytes in UTF-16, more than the 131069 the reader accepts, so
    // Save has to throw.
    skin.Details().Info = UnicodeString(70000, u'x');
    TMemoryStream out;
    EXPECT_THROW(TRUKSkinFormatTUZ3v6().Save(&out, &skin, kSeed), Exception);
}
