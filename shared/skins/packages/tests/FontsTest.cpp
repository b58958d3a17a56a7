// The fonts of a skin: registered from the package's ".ttf" files, named from their name tables,
// written back and copied only from kept bytes.

#include "platform/rtl/UnicodeConv.h"
#include "shared/skins/base/RUK.Types.h"
#include "shared/skins/packages/RUK.Skins.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using zolv::testing::MakeTempDir;
using zolv::testing::ReadFileBytes;
using zolv::testing::WriteFileBytes;

namespace {

const std::filesystem::path kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

void Put(TRUKSkin& skin, const UnicodeString& name, const std::string& bytes) {
    skin.Files().Add(name)->GetData()->WriteBuffer(bytes.data(), Int64(bytes.size()));
}

// Reads two bytes with the high one first, as TrueType stores numbers: 01 02 gives 258. The casts
// matter where char is signed, since a byte such as 0x80 would otherwise spread its sign over the
// upper bits.
unsigned Be16(const std::string& b, std::size_t at) {
    return unsigned(static_cast<unsigned char>(b[at])) << 8 | static_cast<unsigned char>(b[at + 1]);
}
unsigned Be32(const std::string& b, std::size_t at) {
    return Be16(b, at) << 16 | Be16(b, at + 2);
}

// The font with its Windows name records moved to another platform: only the Macintosh family
// name is left to read.
std::string WithoutWindowsNames(std::string font) {
    const unsigned tables = Be16(font, 4);
    for (unsigned t = 0; t < tables; ++t) {
        // The table directory starts at byte 12 with 16 bytes for each table. The tag comes first,
        // and the table's offset within the font stands 8 bytes into the record.
        const std::size_t rec = 12 + 16 * std::size_t(t);
        if (font.compare(rec, 4, "name") != 0) continue;
        const std::size_t table = Be32(font, rec + 8);
        const unsigned count = Be16(font, table + 2);
        for (unsigned i = 0; i < count; ++i) {
            // In the name table the record count stands at byte 2 and the 12-byte records begin at
            // 6, each opening with its platform number.
            const std::size_t r = table + 6 + 12 * std::size_t(i);
            // Platform 3 is stored as 00 03, so changing the low byte is enough. No length or
            // offset moves, and the table's checksum is left as it was.
            if (Be16(font, r) == 3) font[r + 1] = 2; // ISO
        }
    }
    return font;
}

} // namespace

// Files are picked by extension alone, ignoring case: Broken.TTF is listed though it holds no
// font, and Notes.ttf.txt is passed over though it holds one. When no family name is found, the
// file name without its extension takes its place, as for Broken and Mac Only.
TEST(SkinFonts, LoadRegistersTheSkinsFontsAndSaveWritesTheKeptBytes) {
    ZOLV_REQUIRE(std::filesystem::exists(kDejaVu), "fonts-dejavu-core");
    const std::string ttf = ReadFileBytes(kDejaVu);
    TRUKSkin skin;
    Put(skin, u"Title.ttf", ttf);
    Put(skin, u"Mac Only.ttf", WithoutWindowsNames(ttf));
    Put(skin, u"Broken.TTF", std::string(2000, 'x'));
    Put(skin, u"Main.xml", "<skin/>");
    Put(skin, u"Notes.ttf.txt", ttf);

    TRUKSkinFonts fonts(true);
    fonts.Load(&skin);
    ASSERT_EQ(fonts.Count(), 3);
    struct Want {
        const char16_t* file;
        const char16_t* family;
        bool registered;
    };
    // In the skin's file order.
    const Want want[] = {{u"Broken.TTF", u"Broken", false},
                         {u"Mac Only.ttf", u"Mac Only", true},
                         {u"Title.ttf", u"DejaVu Sans", true}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(fonts.Item(i)->FileName, want[i].file);
        EXPECT_EQ(fonts.Item(i)->FontName, want[i].family) << i;
        EXPECT_EQ(fonts.Item(i)->Registered(), want[i].registered) << i;
        ASSERT_NE(fonts.Item(i)->GetData(), nullptr);
        // Reading the name and registering must leave the stream at its start, ready for the next
        // reader.
        EXPECT_EQ(fonts.Item(i)->GetData()->Position(), 0);
    }

    TRUKSkin saved;
    fonts.Save(&saved);
    ASSERT_EQ(saved.Files().Count(), 3);
    for (const char16_t* name : {u"Title.ttf", u"Mac Only.ttf", u"Broken.TTF"})
        EXPECT_TRUE(saved.Files().Find(name)->CompareByData(*skin.Files().Find(name)))
            << rtl::Utf16ToUtf8(name);

    // Without kept bytes the fonts still register, but nothing can be written back.
    TRUKSkinFonts unkept(false);
    unkept.Load(&skin);
    ASSERT_EQ(unkept.Count(), 3);
    // Item 2 is Title.ttf, by the same file order as above.
    EXPECT_TRUE(unkept.Item(2)->Registered());
    EXPECT_EQ(unkept.Item(2)->GetData(), nullptr);
    TRUKSkin none;
    unkept.Save(&none);
    EXPECT_EQ(none.Files().Count(), 0);
}

TEST(SkinFonts, AssignCopiesKeptBytesAndRefusesFontsWithout) {
    ZOLV_REQUIRE(std::filesystem::exists(kDejaVu), "fonts-dejavu-core");
    const auto dir = MakeTempDir();
    const auto path = dir / "Label Font.ttf";
    // The file name differs from the family name, so the checks below can tell which of the two
    // ended up in which field.
    WriteFileBytes(path, ReadFileBytes(kDejaVu));

    TRUKSkinFonts kept(true);
    TRUKSkinFont* font = kept.Add(rtl::Utf8ToUtf16(path.string()));
    EXPECT_EQ(font->FileName, u"Label Font.ttf");
    EXPECT_EQ(font->FontName, u"DejaVu Sans");
    // A failed Add must not leave a half-made entry behind, which the count after it confirms.
    EXPECT_THROW(kept.Add(rtl::Utf8ToUtf16((dir / "missing.ttf").string())), Exception);
    EXPECT_EQ(kept.Count(), 1);

    TRUKSkinFonts copy(true);
    copy.Assign(kept);
    ASSERT_EQ(copy.Count(), 1);
    EXPECT_EQ(copy.Item(0)->FileName, u"Label Font.ttf");
    EXPECT_EQ(copy.Item(0)->FontName, u"DejaVu Sans");
    EXPECT_EQ(copy.Item(0)->GetData()->Size(), Int64(std::filesystem::file_size(path)));
    // Assigning a list to itself must not empty it before the copy is made.
    copy.Assign(copy);
    EXPECT_EQ(copy.Count(), 1);

    TRUKSkinFonts unkept(false);
    unkept.Add(rtl::Utf8ToUtf16(path.string()));
    try {
        // The refusal has to come before the target is touched, because the checks at the end
        // expect its old font with its bytes still there.
        copy.Assign(unkept);
        FAIL() << "assigned fonts without bytes";
    } catch (const ERUKException& e) {
        EXPECT_EQ(e.Message(), u"Cannot assign font, TRUKSkinFont.Data is nil");
    }
    EXPECT_EQ(copy.Count(), 1); // what it had is kept
    EXPECT_NE(copy.Item(0)->GetData(), nullptr);
}
