/*
 * Builds small ISO 9660 images in memory and checks that the reader finds the same volume name,
 * directories and files in each sector layout. Disc fills numbered sectors with user data,
 * TImage::Bytes wraps them in the layout asked for, and the tests compare what the reader lists
 * and streams with what went in. Input that is no image is expected to leave an empty root instead
 * of an exception.
 */
#include "runtime/audioinfo/NUQ.FileFormats.ISO.h"

#include "ContainersTestSupport.h"
#include "platform/rtl/SysUtils.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

using namespace tagtest;

namespace {

// ISO 9660 stores such numbers twice, little-endian and then big-endian: 18 gives 12 00 00 00 00
// 00 00 12.
void PutBoth32(std::string& out, Cardinal v) {
    QEKPutLE32(out, v);
    QEKPutBE32(out, v);
}

// The fixed part takes 33 bytes, then comes the name, and a zero evens out an odd length: COVERS
// gives 33 + 6 = 39, so 40. Byte 0 gets the total last, so a record has to stay below 256 bytes.
std::string Record(const std::string& name, Cardinal extent, Cardinal length, bool dir) {
    std::string r(1, '\0');
    r += '\0';
    PutBoth32(r, extent);
    PutBoth32(r, length);
    r += std::string(7, '\0');
    r += char(dir ? 2 : 0);
    r += std::string(2, '\0');
    r += "\x01\x00\x00\x01"s;
    r += char(name.size());
    r += name;
    if (r.size() % 2) r += '\0';
    r[0] = char(r.size());
    return r;
}

// The one-byte names 0 and 1 stand for the directory itself and its parent. Both point to the same
// extent here, and the reader must not list them as directories.
std::string Dot(Cardinal extent) {
    return Record(std::string(1, '\0'), extent, 2048, true) +
           Record(std::string(1, '\1'), extent, 2048, true);
}

enum class TLayout { Plain, LeadIn, RawMode2, RawMode1 };

// Sectors of user data laid out as the image format has them.
struct TImage {
    Integer DataSize = 2048;
    std::vector<std::string> Sectors;

    std::string& At(std::size_t sector) {
        // Sectors that were skipped stay empty and come out as zeros. The reference is good only
        // until a later call grows the vector.
        if (Sectors.size() <= sector) Sectors.resize(sector + 1);
        return Sectors[sector];
    }
    std::string Bytes(TLayout layout) const {
        // 307200 bytes are 150 sectors of 2048, which moves sector 16 from offset 32768 to 339968.
        std::string out = layout == TLayout::LeadIn ? std::string(307200, '\0') : "";
        for (const std::string& s : Sectors) {
            std::string data = s.substr(0, std::size_t(DataSize));
            data.resize(std::size_t(DataSize), '\0');
            if (layout == TLayout::RawMode2 || layout == TLayout::RawMode1) {
                // Twelve sync bytes and three address bytes put the mode at offset 15 and the data
                // at 16. Mode 2 then fills the sector, 16 + 2336 = 2352, while in mode 1 the last
                // 288 bytes stay zero.
                std::string raw = "\0\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\0"s + "\0\0\0"s;
                raw += char(layout == TLayout::RawMode2 ? 2 : 1);
                raw += data;
                raw.resize(2352, '\0');
                out += raw;
            } else {
                out += data;
            }
        }
        return out;
    }
};

// TRACK.APE and TRACK.CUE in the root, FRONT.JPG in COVERS; a record that looks valid stands in
// the sector after the root directory, outside its extent.
TImage Disc(Integer dataSize, const std::string& audio) {
    TImage im;
    im.DataSize = dataSize;
    std::string pvd = "\x01"
                      "CD001\x01"s;
    pvd.resize(40, '\0');
    pvd += "MY DISC";
    // The spaces pad the volume name, which the reader has to trim, and bring the root's record to
    // its fixed offset of 156.
    pvd.resize(156, ' ');
    pvd += Record(std::string(1, '\0'), 18, Cardinal(dataSize), true);
    im.At(16) = pvd;
    im.At(17) = "\xFF"
                "CD001\x01"s;
    im.At(18) = Dot(18) + Record("TRACK.APE;1", 21, Cardinal(audio.size()), false) +
                Record("TRACK.CUE;1", 20, 9, false) + Record("COVERS", 19, Cardinal(dataSize), true);
    im.At(19) = Dot(19) + Record("FRONT.JPG;1", 20, 4, false) + Record("LOOP", 18, Cardinal(dataSize), true);
    // TRACK.CUE and FRONT.JPG share this sector with lengths of 9 and 4 bytes.
    im.At(20) = "FILE 1234";
    // Rounded up: 30000 bytes take 15 sectors of 2048 or 13 of 2336.
    const std::size_t sectors = (audio.size() + std::size_t(dataSize) - 1) / std::size_t(dataSize);
    for (std::size_t i = 0; i < sectors; ++i)
        im.At(21 + i) = audio.substr(i * std::size_t(dataSize), std::size_t(dataSize));
    // This sector follows the audio and belongs to no directory, so its record must not show up as
    // a file.
    im.At(21 + sectors) = Record("GHOST.TXT;1", 20, 4, false);
    return im;
}

} // namespace

TEST(ISO, ImagesOfEveryLayoutGiveTheirFiles) {
    struct TCase {
        TLayout Layout;
        Integer DataSize;
        TNUQISOImageFormat Format;
        TNUQISOBookFormat Book;
    };
    const std::string audio = zolv::testing::RandomBytes(30000, 3);
    for (const TCase& k : {TCase{TLayout::Plain, 2048, iifOnlyData, ibfMode1},
                           TCase{TLayout::LeadIn, 2048, iifOnlyData, ibfMode1},
                           TCase{TLayout::Plain, 2336, iifOnlyData, ibfMode2},
                           TCase{TLayout::RawMode2, 2336, iifCompleteSectors, ibfMode2},
                           TCase{TLayout::RawMode1, 2048, iifCompleteSectors, ibfMode1}}) {
        const std::string bytes = Disc(k.DataSize, audio).Bytes(k.Layout);
        TNUQISOImage image(new TBytesStream(Bytes(bytes)), true);
        // Plain occurs twice, so the data size is part of the number: raw mode 2 shows as 22336.
        SCOPED_TRACE(int(k.Layout) * 10000 + k.DataSize);
        EXPECT_EQ(image.ImageFormat, k.Format);
        EXPECT_EQ(image.BookFormat, k.Book);
        EXPECT_EQ(U8(image.VolumeID), "MY DISC");
        ASSERT_EQ(image.Root()->GetAbsoluteFilesCount(), 3);
        ASSERT_EQ(image.Root()->GetFilesCount(), 2);
        // The version suffix ";1" of the stored name is cut off.
        EXPECT_EQ(U8(image.Root()->GetFiles(0)->Name), "TRACK.APE");
        ASSERT_EQ(image.Root()->GetDirsCount(), 1);
        TNUQISOImageDirItem* covers = image.Root()->GetDirs(0);
        EXPECT_EQ(covers->GetDirsCount(), 1); // the loop back to the root is not followed
        EXPECT_EQ(covers->GetDirs(0)->GetFilesCount(), 0);
        TNUQISOImageFileItem* front = nullptr;
        // The search accepts a backslash and ignores case, while the full path comes back with a
        // slash and the stored case.
        ASSERT_TRUE(image.FindFile(u"COVERS\\front.jpg", front));
        EXPECT_EQ(U8(front->GetFullPath()), "COVERS/FRONT.JPG");
        EXPECT_FALSE(image.FindFile(u"GHOST.TXT", front));

        TNUQISOImageFileItem* ape = nullptr;
        ASSERT_TRUE(image.FindFileByExt(u".APE", ape));
        std::unique_ptr<TStream> s;
        ASSERT_TRUE(image.CreateFileStream(ape, s));
        EXPECT_EQ(s->Size(), 30000);
        std::string all(30000, '\0');
        // The file spans many sectors, so in the raw layouts the bytes match only if the sector
        // headers between them are left out.
        s->ReadBuffer(all.data(), 30000);
        EXPECT_EQ(all, audio);
        // Reading 10 bytes 3 before the end gives 3.
        s->Seek(-3, soEnd);
        char tail[10];
        EXPECT_EQ(s->Read(tail, 10), 3);
        EXPECT_EQ(std::string(tail, 3), audio.substr(29997));
        EXPECT_EQ(s->Write(tail, 3), 0);
    }
}

TEST(ISO, OtherFilesAreNoImages) {
    const std::string audio(10000, 'a');
    TImage im = Disc(2048, audio);
    const std::string bytes = im.Bytes(TLayout::Plain);
    // Too small to hold a volume descriptor, no "CD001", and a raw image with another mode.
    for (const std::string& other : {bytes.substr(0, 40000), std::string(100000, 'x'), [&] {
                                         std::string raw = im.Bytes(TLayout::RawMode1);
                                         // Byte 15 of sector 16, the one with the volume
                                         // descriptor, is its mode.
                                         raw[16 * 2352 + 15] = 3;
                                         return raw;
                                     }()}) {
        TNUQISOImage image(new TBytesStream(Bytes(other)), true);
        EXPECT_EQ(image.Root()->GetAbsoluteFilesCount(), 0);
        EXPECT_EQ(image.Root()->GetDirsCount(), 0);
    }
    TNUQISOImage image(new TBytesStream(Bytes(bytes)), true);
    TNUQISOImage another(new TBytesStream(Bytes(bytes)), true);
    std::unique_ptr<TStream> s;
    // A file item is good only for the image that listed it, even if another image has the same
    // bytes.
    EXPECT_FALSE(image.CreateFileStream(another.Root()->GetFiles(0), s));
    TNUQISOImageStream reader(image.Stream());
    EXPECT_EQ(reader.CalcSectorOffset(3), 3 * 2048);
    // The size of the data in a sector depends on the book format, so an unknown one throws
    // instead of giving a number.
    reader.BookFormat = ibfUnknown;
    EXPECT_THROW(reader.GetSectorDataSize(), Exception);
    // A file that cannot be opened also ends in an empty root, without an exception from the
    // constructor.
    TNUQISOImage missing(u"/nonexistent/disc.iso");
    EXPECT_EQ(missing.Root()->GetAbsoluteFilesCount(), 0);
}
