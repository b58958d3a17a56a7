// Image decoding against ImageMagick, encoding read back by ImageMagick, and bad files.

#include "platform/gdi/GdiPlus.h"
#include "platform/gdi/ImageCodecs.h"

#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace zolv::testing;

namespace {

// The system's ImageMagick, not a wrapper earlier on PATH.
std::string Convert() {
    // Falls back to the bare name, found through PATH, when the tool is not in /usr/bin.
    return fs::exists("/usr/bin/convert") ? "/usr/bin/convert" : "convert";
}
std::string Identify() {
    return fs::exists("/usr/bin/identify") ? "/usr/bin/identify" : "identify";
}

// Decodes bytes held in memory and returns an image the caller must dispose, or null on any
// failure, with the status in `st` if one is given. The stream ends with this call while callers
// go on to read the pixels, so the image may not depend on it later.
GpImage* Load(const std::string& bytes, Status* st = nullptr) {
    gdi::MemoryGpStream s(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    GpImage* img = nullptr;
    Status r = GdipLoadImageFromStream(&s, &img);
    if (st) *st = r;
    return r == Ok ? img : nullptr;
}

// Straight RGBA bytes of the image, as ImageMagick's "rgba:" writes them.
std::string Rgba(GpImage* img) {
    UINT w = 0, h = 0;
    GdipGetImageWidth(img, &w);
    GdipGetImageHeight(img, &h);
    BitmapData d;
    GpRect r{0, 0, INT(w), INT(h)};
    // Locking as non-premultiplied ARGB makes the library convert from whatever format the image
    // has, so one comparison serves palette, 16-bit and alpha images alike.
    EXPECT_EQ(GdipBitmapLockBits(img, &r, ImageLockModeRead, PixelFormat32bppARGB, &d), Ok);
    std::string out;
    for (UINT y = 0; y < h; ++y)
        for (UINT x = 0; x < w; ++x) {
            std::uint32_t v;
            // Copied rather than cast, since Scan0 is addressed here as plain bytes. The word is
            // 0xAARRGGBB: 0x80FF4000 goes out as FF 40 00 80.
            std::memcpy(&v, static_cast<std::uint8_t*>(d.Scan0) + y * d.Stride + x * 4, 4);
            out += char((v >> 16) & 0xFF);
            out += char((v >> 8) & 0xFF);
            out += char(v & 0xFF);
            out += char(v >> 24);
        }
    GdipBitmapUnlockBits(img, &d);
    return out;
}

// Takes RGBA bytes, four to a pixel, and returns the largest channel difference. Unequal lengths
// give 256, which is above any tolerance used here, so a wrong picture size fails too.
int MaxDifference(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return 256;
    int worst = 0;
    for (std::size_t i = 0; i < a.size(); i += 4) {
        // The cast to unsigned char matters where char is signed: 0xFF would otherwise read as -1
        // and stand next to 0 instead of 255 away.
        int alphaA = static_cast<unsigned char>(a[i + 3]), alphaB = static_cast<unsigned char>(b[i + 3]);
        worst = std::max(worst, std::abs(alphaA - alphaB));
        if (alphaA == 0 && alphaB == 0) continue; // the colour of a transparent pixel does not matter
        for (int c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(int(static_cast<unsigned char>(a[i + c])) -
                                             int(static_cast<unsigned char>(b[i + c]))));
    }
    return worst;
}

} // namespace

TEST(Images, DecodeLikeImageMagick) {
    ZOLV_REQUIRE_TOOL("convert");
    fs::path dir = MakeTempDir("img");
    // The fixed seed makes the random plasma repeatable. The odd width exercises row padding: 13
    // pixels of 24 bits are 39 bytes, which a BMP pads to 40.
    const std::string plasma = "-seed 7 -size 13x9 plasma:";
    // A colour gradient takes a second, grey gradient as its opacity. The parentheses are escaped
    // because the command goes through a shell.
    const std::string alpha = "-size 13x9 gradient:red-blue \\( -size 13x9 gradient:white-black \\) -alpha "
                              "off -compose copy_opacity -composite";
    // `out` is an ImageMagick target, a format prefix and a file name; `raw` and `format` are what
    // the loaded image must report. Palettes of 4 bits are expected as 8-bit indexed, and a
    // magenta BMP stays plain 24-bit, with no colour key. The JPEG cases allow 12 because decoders
    // differ in their transform and in how they enlarge the colour channels.
    struct Case {
        std::string name, args, out;
        int tolerance;
        GUID raw;
        PixelFormat format;
    } cases[] = {
        {"24-bit BMP", plasma + " -type TrueColor", "BMP3:t24.bmp", 0, ImageFormatBMP, PixelFormat24bppRGB},
        {"4-bit palette BMP", plasma + " -colors 16 -type Palette", "BMP3:p4.bmp", 0, ImageFormatBMP,
         PixelFormat8bppIndexed},
        {"8-bit palette BMP", plasma + " -colors 100 -type Palette", "BMP3:p8.bmp", 0, ImageFormatBMP,
         PixelFormat8bppIndexed},
        {"magenta key BMP", "-size 6x4 xc:magenta -fill red -draw \"point 1,1\" -type TrueColor",
         "BMP3:key.bmp", 0, ImageFormatBMP, PixelFormat24bppRGB},
        {"32-bit BMP with alpha", alpha, "BMP:a32.bmp", 0, ImageFormatBMP, PixelFormat32bppARGB},
        {"24-bit PNG", plasma, "PNG24:t24.png", 0, ImageFormatPNG, PixelFormat24bppRGB},
        {"32-bit PNG with alpha", alpha, "PNG32:a32.png", 0, ImageFormatPNG, PixelFormat32bppARGB},
        {"palette PNG", plasma + " -colors 16", "PNG8:p8.png", 0, ImageFormatPNG, PixelFormat8bppIndexed},
        {"GIF", plasma + " -colors 32", "GIF:g.gif", 0, ImageFormatGIF, PixelFormat8bppIndexed},
        {"GIF with transparency", "-size 8x5 xc:none -fill lime -draw \"rectangle 2,1 5,3\"", "GIF:gt.gif", 0,
         ImageFormatGIF, PixelFormat8bppIndexed},
        {"JPEG", plasma + " -quality 92", "JPEG:j.jpg", 12, ImageFormatJPEG, PixelFormat24bppRGB},
        {"8-bit TIFF", plasma + " -depth 8", "TIFF:t8.tif", 0, ImageFormatTIFF, PixelFormat24bppRGB},
        // 16-bit samples (and palette colours) round to 8 bits, where ImageMagick truncates.
        {"16-bit TIFF", plasma + " -depth 16", "TIFF:t16.tif", 1, ImageFormatTIFF, PixelFormat48bppRGB},
        {"TIFF with alpha", alpha + " -depth 8", "TIFF:a8.tif", 0, ImageFormatTIFF, PixelFormat32bppARGB},
        {"16-bit TIFF with alpha", alpha + " -depth 16", "TIFF:a16.tif", 1, ImageFormatTIFF,
         PixelFormat64bppARGB},
        {"TIFF with associated alpha", alpha + " -depth 8 -define tiff:alpha=associated", "TIFF:as.tif", 1,
         ImageFormatTIFF, PixelFormat32bppARGB},
        {"palette TIFF", plasma + " -colors 16 -type Palette", "TIFF:p.tif", 1, ImageFormatTIFF,
         PixelFormat8bppIndexed},
        {"grey LZW TIFF", plasma + " -colorspace gray -depth 8 -compress lzw", "TIFF:g.tif", 0,
         ImageFormatTIFF, PixelFormat8bppIndexed},
        {"tiled TIFF", plasma + " -depth 8 -define tiff:tile-geometry=8x8", "TIFF:tile.tif", 0,
         ImageFormatTIFF, PixelFormat24bppRGB},
        {"JPEG in TIFF", plasma + " -depth 8 -compress jpeg -quality 92", "TIFF:j.tif", 12, ImageFormatTIFF,
         PixelFormat24bppRGB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the format prefix: "BMP3:t24.bmp" leaves "t24.bmp".
        std::string file = c.out.substr(c.out.find(':') + 1);
        // The arguments are one string with shell quoting, so a shell must split them. Changing
        // directory first lets `out` stay a bare file name after its prefix.
        std::string cmd = "cd '" + dir.string() + "' && " + Convert() + " " + c.args + " " + c.out;
        ASSERT_EQ(RunTool({"/bin/sh", "-c", cmd}), 0) << cmd;
        std::string ref;
        // The reference is ImageMagick's reading of the finished file, not the picture it was made
        // from. What the encoding lost, through JPEG or a reduced palette, is then the same on
        // both sides and only the decoders are compared.
        ASSERT_EQ(RunTool({Convert(), (dir / file).string(), "-depth", "8", "rgba:-"}, &ref), 0);
        GpImage* img = Load(ReadFileBytes(dir / file));
        ASSERT_NE(img, nullptr);
        EXPECT_LE(MaxDifference(Rgba(img), ref), c.tolerance);
        GUID raw;
        GdipGetImageRawFormat(img, &raw);
        EXPECT_TRUE(raw == c.raw);
        PixelFormat f = 0;
        GdipGetImagePixelFormat(img, &f);
        EXPECT_EQ(f, c.format);
        GdipDisposeImage(img);
    }
}

// Layouts libtiff's own tool writes: separate planes and YCbCr go through libtiff's RGBA reader.
TEST(Images, TiffLayoutsOfTiffcpDecodeLikeImageMagick) {
    ZOLV_REQUIRE_TOOL("convert");
    ZOLV_REQUIRE_TOOL("tiffcp");
    fs::path dir = MakeTempDir("tiff");
    const std::string source = (dir / "s.tif").string();
    // A width of 17 is one more than the 16-pixel tiles used below, so the second tile of a row
    // has a single column that counts and the rest is padding.
    ASSERT_EQ(RunTool({Convert(), "-seed", "5", "-size", "17x11", "plasma:", "-depth", "8", source}), 0);
    // `args` are tiffcp's own options, placed between the program name and the two files. They
    // rewrite the same source into another layout, so in the lossless cases the pixels should not
    // change.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int tolerance;
    } cases[] = {
        {"separate planes", {"-p", "separate"}, 0},
        {"strips of one row, PackBits", {"-r", "1", "-c", "packbits"}, 0},
        {"YCbCr JPEG", {"-c", "jpeg:95"}, 12},
        {"big-endian tiles", {"-B", "-t", "-w", "16", "-l", "16"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = (dir / "o.tif").string();
        std::vector<std::string> argv{"tiffcp"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        argv.push_back(source);
        argv.push_back(out);
        // Every case writes to the same name, so the earlier output is removed and cannot stand in
        // for a failed one.
        fs::remove(out);
        ASSERT_EQ(RunTool(argv), 0);
        std::string ref;
        ASSERT_EQ(RunTool({Convert(), out, "-depth", "8", "rgba:-"}, &ref), 0);
        GpImage* img = Load(ReadFileBytes(out));
        ASSERT_NE(img, nullptr);
        EXPECT_LE(MaxDifference(Rgba(img), ref), c.tolerance);
        GdipDisposeImage(img);
    }
}

namespace {

// Sets the value of a SHORT or LONG tag of the first directory of a little-endian TIFF.
void SetTiffTag(std::string& file, std::uint16_t tag, std::uint32_t value) {
    // Reads two bytes, low one first. Going through uint8_t keeps a byte such as 0x80 from being
    // sign-extended into the upper half.
    auto u16 = [&](std::size_t at) {
        return std::uint16_t(std::uint8_t(file[at]) | std::uint8_t(file[at + 1]) << 8);
    };
    // A fatal gtest check only leaves the function it is in, which must return void. The calling
    // test notes the failure but carries on.
    ASSERT_EQ(file.substr(0, 2), "II");
    // Bytes 4 to 7 of the header hold the offset of the first directory, low byte first.
    const std::size_t ifd = std::size_t(std::uint8_t(file[4])) | std::size_t(std::uint8_t(file[5])) << 8 |
                            std::size_t(std::uint8_t(file[6])) << 16 |
                            std::size_t(std::uint8_t(file[7])) << 24;
    const std::size_t count = u16(ifd);
    for (std::size_t i = 0; i < count; ++i) {
        // The directory is a two-byte count followed by 12-byte entries: tag at 0, type at 2,
        // number of values at 4, the value itself at 8.
        const std::size_t e = ifd + 2 + 12 * i;
        if (u16(e) != tag) continue;
        // Type 3 is SHORT. Its value fills only the first two bytes of the field, so the other two
        // are left alone; 60000, or 0xEA60, is written as 60 EA. A value for a SHORT tag must
        // therefore stay below 65536.
        const bool isShort = u16(e + 2) == 3;
        for (int b = 0; b < (isShort ? 2 : 4); ++b)
            file[e + 8 + b] = char((value >> (8 * b)) & 0xFF);
        return;
    }
    FAIL() << "no tag " << tag;
}

} // namespace

TEST(Images, TiffHeadersClaimingHugePicturesAllocateNothing) {
    ZOLV_REQUIRE_TOOL("convert");
    fs::path dir = MakeTempDir("tiffsize");
    const std::string file = (dir / "small.tif").string();
    ASSERT_EQ(RunTool({Convert(), "-size", "8x8", "xc:red", "-depth", "8", "-compress", "none", file}), 0);
    const std::string bytes = ReadFileBytes(file);
    // The first claim breaks the limit on a side and fails as OutOfMemory. The second passes the
    // limits but claims 64 million pixels, 256 MB at four bytes each, which the few bytes of an 8
    // x 8 picture cannot supply, so it fails as GenericError.
    struct Case {
        const char* name;
        std::uint32_t width, height;
        Status status;
    } cases[] = {
        {"past the side limit", 60000, 8, OutOfMemory},
        {"within the limits over a few bytes", 8000, 8000, GenericError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case patches a fresh copy, so no earlier claim carries over.
        std::string claim = bytes;
        SetTiffTag(claim, 256, c.width);
        SetTiffTag(claim, 257, c.height);
        SetTiffTag(claim, 278, c.height); // one strip of every row
        Status st = Ok;
        EXPECT_EQ(Load(claim, &st), nullptr);
        EXPECT_EQ(st, c.status);
    }
}

TEST(Images, EncodedFilesReadBackByImageMagick) {
    ZOLV_REQUIRE_TOOL("identify");
    fs::path dir = MakeTempDir("enc");
    GpBitmap* bmp = nullptr;
    ASSERT_EQ(GdipCreateBitmapFromScan0(21, 11, 0, PixelFormat32bppARGB, nullptr, &bmp), Ok);
    // Alpha runs from 0 to 240, so no pixel is opaque and an encoder that drops alpha shows up in
    // the channel list below.
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 21; ++x)
            GdipBitmapSetPixel(bmp, x, y,
                               (ARGB(x * 12) << 24) | (ARGB(x * 10) << 16) | (ARGB(y * 20) << 8) | 0x40);
    // `expect` is identify's answer: width, height, format and channels. JPEG cannot hold alpha
    // and so reads srgb where the others read srgba.
    struct Case {
        CLSID clsid;
        const char* file;
        std::string expect;
    } cases[] = {
        {EncoderPngClsid, "o.png", "21 11 PNG srgba"},
        {EncoderJpegClsid, "o.jpg", "21 11 JPEG srgb"},
        {EncoderBmpClsid, "o.bmp", "21 11 BMP3 srgba"},
        {EncoderGifClsid, "o.gif", "21 11 GIF srgba"},
    };
    // The parameter block stores only a pointer to this value, so it has to live until the last
    // save.
    ULONG quality = 40;
    EncoderParameters params;
    params.Count = 1;
    params.Parameter[0].Guid = EncoderQuality;
    params.Parameter[0].NumberOfValues = 1;
    params.Parameter[0].Type = EncoderParameterValueTypeLong;
    params.Parameter[0].Value = &quality;
    // The quality setting goes to all four encoders, so those without such a setting must still
    // accept it and return Ok.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::u16string path = (dir / c.file).u16string();
        ASSERT_EQ(GdipSaveImageToFile(bmp, path.c_str(), &c.clsid, &params), Ok);
        std::string out;
        ASSERT_EQ(RunTool({Identify(), "-format", "%w %h %m %[channels]", (dir / c.file).string()}, &out), 0);
        EXPECT_EQ(out, c.expect);
    }
    std::string q;
    // identify works the quality out from the file itself, so reading 40 shows that the parameter
    // reached the JPEG encoder.
    RunTool({Identify(), "-format", "%Q", (dir / "o.jpg").string()}, &q);
    EXPECT_EQ(q, "40");
    GdipDisposeImage(bmp);
}

TEST(Images, EncodersByMimeType) {
    UINT n = 0, size = 0;
    ASSERT_EQ(GdipGetImageEncodersSize(&n, &size), Ok);
    // The buffer is sized in bytes as the library reports it, not as n * sizeof(ImageCodecInfo):
    // in GDI+ the size also covers the strings that the entries point to.
    std::vector<std::uint8_t> buf(size);
    auto* list = reinterpret_cast<ImageCodecInfo*>(buf.data());
    ASSERT_EQ(GdipGetImageEncoders(n, size, list), Ok);
    std::vector<std::u16string> mimes;
    for (UINT i = 0; i < n; ++i)
        mimes.push_back(list[i].MimeType);
    for (const char16_t* m : {u"image/bmp", u"image/png", u"image/gif", u"image/jpeg"})
        EXPECT_NE(std::find(mimes.begin(), mimes.end(), m), mimes.end());
    // One byte less than the reported size has to be refused.
    EXPECT_NE(GdipGetImageEncoders(n, size - 1, list), Ok);
}

TEST(Images, BadFilesFailCleanly) {
    ZOLV_REQUIRE_TOOL("convert");
    fs::path dir = MakeTempDir("bad");
    // 64 x 48 pixels of plasma compress poorly, which keeps the files long enough for a cut at
    // half to fall well behind the first header bytes.
    ASSERT_EQ(RunTool({Convert(), "-seed", "3", "-size", "64x48", "plasma:", (dir / "p.png").string()}), 0);
    ASSERT_EQ(RunTool({Convert(), "-seed", "3", "-size", "64x48", "plasma:", (dir / "p.jpg").string()}), 0);
    ASSERT_EQ(RunTool({Convert(), "-seed", "3", "-size", "64x48", "plasma:", (dir / "p.gif").string()}), 0);
    ASSERT_EQ(
        RunTool({Convert(), "-seed", "3", "-size", "64x48", "plasma:", "BMP3:" + (dir / "p.bmp").string()}),
        0);
    ASSERT_EQ(RunTool({Convert(), "-seed", "3", "-size", "64x48", "plasma:", "-colors", "16", "-type",
                       "Palette", "BMP3:" + (dir / "p4.bmp").string()}),
              0);
    ASSERT_EQ(RunTool({Convert(), "-seed", "3", "-size", "64x48", "plasma:", (dir / "p.tif").string()}), 0);
    for (const char* f : {"p.png", "p.jpg", "p.gif", "p.bmp", "p4.bmp", "p.tif"}) {
        SCOPED_TRACE(f);
        std::string bytes = ReadFileBytes(dir / f);
        // The whole file must load first; otherwise a failure of the shortened ones would prove
        // nothing about the cut.
        GpImage* whole = Load(bytes);
        ASSERT_NE(whole, nullptr);
        GdipDisposeImage(whole);
        // Half the file breaks off well inside it, 20 bytes end within the headers, and 3 bytes
        // hold little more than the start of a signature.
        for (std::size_t cut : {bytes.size() / 2, std::size_t(20), std::size_t(3)}) {
            Status st = Ok;
            GpImage* part = Load(bytes.substr(0, cut), &st);
            EXPECT_EQ(part, nullptr) << cut;
            EXPECT_NE(st, Ok);
            if (part) GdipDisposeImage(part);
        }
    }
    Status st = Ok;
    EXPECT_EQ(Load("not an image at all", &st), nullptr);
    EXPECT_EQ(st, UnknownImageFormat);
    // The explicit length of 9 is needed because the text contains a zero byte; without it the
    // string would end after "II*".
    EXPECT_EQ(Load(std::string("II*\0 tiff", 9), &st), nullptr); // a TIFF signature and nothing else
    EXPECT_EQ(st, GenericError);
    // Metafiles are not decoded: their callers take their cannot-be-loaded path.
    const char wmf[] = "\xD7\xCD\xC6\x9A\0\0 placeable metafile";
    // `sizeof wmf - 1` keeps the embedded zeros and drops only the terminator.
    EXPECT_EQ(Load(std::string(wmf, sizeof wmf - 1), &st), nullptr);
    EXPECT_EQ(st, UnknownImageFormat);

    // Headers that claim huge pictures are refused before anything is allocated.
    std::string png = ReadFileBytes(dir / "p.png");
    std::string huge = png;
    // A PNG stores the width high byte first at offset 16, after 8 bytes of signature, 4 of chunk
    // length and 4 of chunk type. The chunk's CRC is not recomputed, so this checks only that the
    // file is refused, not with which status.
    huge[16] = 0x00, huge[17] = 0x01, huge[18] = 0x00, huge[19] = 0x00; // width 65536
    EXPECT_EQ(Load(huge, &st), nullptr);
    std::string bmp = ReadFileBytes(dir / "p.bmp");
    // A BMP stores its width low byte first at offset 18, so 00 00 00 10 reads as 0x10000000.
    bmp[18] = 0x00, bmp[19] = 0x00, bmp[20] = 0x00, bmp[21] = 0x10; // width 2^28
    EXPECT_EQ(Load(bmp, &st), nullptr);
    EXPECT_EQ(st, OutOfMemory);
}

TEST(Images, JpegTooShortForItsSizeAllocatesNothing) {
    // Calls the codec directly instead of going through Load, because the test has to look at the
    // pixel buffer that a failed decode leaves behind.
    gdi::codec::Picture small;
    small.width = small.height = 16;
    small.px.assign(256, 0xFF808080u);
    std::vector<std::uint8_t> file;
    ASSERT_TRUE(gdi::codec::EncodeJpeg(small, 75, file));
    // The frame header claims 16384 x 4096 over the data of 16 x 16 pixels.
    std::size_t sof = 2;
    // Starts behind the two-byte start marker and moves on byte by byte to a frame header, FF C0
    // for baseline or FF C2 for progressive. The bound on sof + 9 keeps the bytes patched below
    // inside the file.
    while (sof + 9 < file.size() && !(file[sof] == 0xFF && (file[sof + 1] == 0xC0 || file[sof + 1] == 0xC2)))
        ++sof;
    // If no header was found, the loop stopped at the bound and this ends the test before anything
    // is patched.
    ASSERT_LT(sof + 9, file.size());
    // After the marker come two bytes of length and one of precision, so height is at 5 and width
    // at 7, high byte first. 16384 * 4096 is 67,108,864 pixels, or 256 MiB at four bytes each.
    file[sof + 5] = 0x10, file[sof + 6] = 0x00; // height 4096
    file[sof + 7] = 0x40, file[sof + 8] = 0x00; // width 16384
    gdi::codec::Picture p;
    EXPECT_EQ(gdi::codec::DecodeJpeg(file.data(), file.size(), p), gdi::codec::Result::Corrupt);
    // The capacity is checked, not the size: a buffer that was allocated and then cleared would
    // have size 0 but still keep its capacity.
    EXPECT_EQ(p.px.capacity(), 0u);
}

TEST(Images, PngTooShortForItsSizeAllocatesNothing) {
    // A whole picture of one colour: deflate packs it about as tightly as it can.
    gdi::codec::Picture flat;
    flat.width = flat.height = 2048;
    flat.px.assign(std::size_t(2048) * 2048, 0xFF336699u);
    std::vector<std::uint8_t> file;
    ASSERT_TRUE(gdi::codec::EncodePng(flat, false, file));
    gdi::codec::Picture back;
    // This extremely small but complete file has to decode. It guards the other side of the size
    // check, which must not refuse a real picture for being well packed.
    ASSERT_EQ(gdi::codec::DecodePng(file.data(), file.size(), back), gdi::codec::Result::Ok);
    EXPECT_EQ(back.px, flat.px);

    // The same header claiming 8192 x 8192 over the same data cannot hold it: refused before
    // 256 MiB of pixels are made.
    for (int at : {16, 20}) {
        // Width is at 16 and height at 20, high byte first. 2048 is 00 00 08 00, so changing the
        // third byte to 0x20 gives 00 00 20 00, or 8192. That is 16 times the pixels over
        // unchanged data.
        file[std::size_t(at) + 2] = 0x20; // 2048 -> 8192
    }
    // libpng checks the header's CRC: recompute it over "IHDR" and its 13 bytes.
    std::uint32_t crc = 0xFFFFFFFFu;
    // Bytes 12 to 28 are the chunk type and its 13 data bytes, 17 in all. With a stale CRC the
    // refusal could come from the checksum and would say nothing about the size check.
    for (std::size_t i = 12; i < 29; ++i) {
        crc ^= file[i];
        // One bit per round: the mask 0u - (crc & 1u) is all ones when the low bit is set and zero
        // otherwise, so the polynomial is applied only in the first case.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc = ~crc;
    // The CRC follows the data at offset 29 and is stored high byte first, hence the shifts 24,
    // 16, 8 and 0.
    for (int k = 0; k < 4; ++k)
        file[29 + std::size_t(k)] = std::uint8_t(crc >> (24 - 8 * k));
    gdi::codec::Picture p;
    EXPECT_EQ(gdi::codec::DecodePng(file.data(), file.size(), p), gdi::codec::Result::Corrupt);
    EXPECT_EQ(p.px.capacity(), 0u);
}
