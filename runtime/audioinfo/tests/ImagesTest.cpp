// Album-art containers and images: sniffing and header dimensions against ImageMagick on files it
// made, hostile headers, truncated pictures, resizing and drawing.

#include "runtime/audioinfo/NUQ.Images.FileContainer.h"
#include "runtime/audioinfo/NUQ.Images.h"
#include "runtime/foundation/VUX.FileUtils.h"

#include "platform/gdi/Gdi.h"
#include "platform/rtl/Resources.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/UnicodeConv.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;
using namespace zolv::testing;

namespace {

// The system's ImageMagick, not a wrapper earlier on PATH.
std::string Convert() {
    return fs::exists("/usr/bin/convert") ? "/usr/bin/convert" : "convert";
}
std::string Identify() {
    return fs::exists("/usr/bin/identify") ? "/usr/bin/identify" : "identify";
}

// Writing leaves the position at the end, so the stream is wound back: the sniffing and header
// code works from the current position and would otherwise see no bytes. An empty string skips the
// write and gives an empty stream.
std::unique_ptr<TMemoryStream> StreamOf(const std::string& bytes) {
    auto s = std::make_unique<TMemoryStream>();
    if (!bytes.empty()) s->WriteBuffer(bytes.data(), Int64(bytes.size()));
    s->SetPosition(0);
    return s;
}

// The stream dies when this function returns, so the helper relies on the container holding its
// own copy of the bytes, which ContainersCopyTheirBytes checks.
ComPtr<INUQImageContainer> ContainerOf(const std::string& bytes) {
    auto s = StreamOf(bytes);
    return ComPtr<INUQImageContainer>(new TNUQImageContainer(s.get()));
}

// Built from pointer and size rather than as a C string, because pictures contain zero bytes. The
// result is a copy, so it can be compared after the container has been rewritten.
std::string BytesOf(INUQImageContainer* c) {
    return std::string(static_cast<const char*>(c->GetDataPtr()), std::size_t(c->GetDataSize()));
}

// A picture made by ImageMagick: `spec` is the output name with its coder ("png:", "bmp3:" ...).
std::string Make(const std::string& size, const std::string& spec, const std::string& ext) {
    // A failed run is recorded with EXPECT, since ASSERT cannot be used in a function that returns
    // a value. The test then goes on with whatever bytes are found at the path.
    const fs::path out = MakeTempDir("img") / ("p" + ext);
    EXPECT_EQ(RunTool({Convert(), "-size", size, "gradient:red-blue", spec + out.string()}), 0) << spec;
    return ReadFileBytes(out);
}

// ImageMagick's format name and size of each picture, one run for all.
std::vector<std::string> Identified(const std::vector<std::string>& pictures) {
    const fs::path dir = MakeTempDir("id");
    std::vector<std::string> argv{Identify(), "-format", "%m %w %h\n"};
    // The files are named by index, without an extension, so that the format has to be found from
    // the content. The output follows the order of the arguments, which lets callers compare the
    // lines with their own list by position.
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        argv.push_back((dir / std::to_string(i)).string());
        WriteFileBytes(argv.back(), pictures[i]);
    }
    std::string out;
    EXPECT_EQ(RunTool(argv, &out), 0);
    std::vector<std::string> lines;
    std::istringstream in(out);
    // The rfind call with position 0 is a prefix test. "BMP3 17 5" is cut at its first space and
    // becomes "BMP 17 5", which matches what Describe prints.
    for (std::string line; std::getline(in, line);)
        // ImageMagick names the OS/2 and Windows 3 variants BMP2 and BMP3.
        lines.push_back(line.rfind("BMP", 0) == 0 ? "BMP" + line.substr(line.find(' ')) : line);
    return lines;
}
// The vector is spelled out to choose the other overload. No output gives an empty string instead
// of an index past the end, so the caller's comparison fails with a readable message.
std::string Identified(const std::string& picture) {
    auto lines = Identified(std::vector<std::string>{picture});
    return lines.empty() ? std::string() : lines[0];
}

// Writes format and size in the same form as Identified, so the two can be compared as text. The
// names are indexed by the enum value, so their order must follow TNUQImageFormat; a new format
// needs its name here too.
std::string Describe(INUQImageContainer* c) {
    TSize size;
    const TNUQImageFormat f = c->GetInfo(size);
    static const char* names[] = {"?", "BMP", "GIF", "JPEG", "PNG"};
    std::ostringstream s;
    s << names[f] << " " << size.cx << " " << size.cy;
    return s.str();
}

// High byte first, as JPEG stores segment lengths and picture sizes: 60000 is 0xEA60 and becomes
// EA 60.
std::string Be16(int v) {
    return {char(v >> 8), char(v & 0xFF)};
}
// Low byte first, as BMP stores its fields. The value goes through unsigned so that a negative
// height shifts as plain bits: -20 becomes EC FF FF FF. The PNG cases pass 0x0D000000 to get 00 00
// 00 0D, the big-endian length 13 of an IHDR chunk.
std::string Le32(std::int32_t v) {
    const auto u = std::uint32_t(v);
    return {char(u), char(u >> 8), char(u >> 16), char(u >> 24)};
}

// A file header of 14 bytes and an info header of 40, together 54, with no pixels after them. The
// width stands at offset 18 and the height at 22; the fields left at zero play no part in the
// expected sizes.
std::string BmpHeader(std::int32_t w, std::int32_t h) {
    return "BM" + std::string(12, '\0') + Le32(40) + Le32(w) + Le32(h) + std::string(28, '\0');
}

} // namespace

TEST(AlbumArt, SniffsByTheFirstFourBytes) {
    // Four bytes are needed even where the signature is shorter, so "BM" alone and three JPEG
    // bytes stay unknown. "xPNG" still counts as PNG, so the first byte of that signature is not
    // compared. Strings with zero bytes carry an explicit length, because a plain literal would
    // end at the first zero.
    const struct {
        std::string bytes;
        TNUQImageFormat format;
    } cases[] = {
        {"\x89PNG", ifPNG},
        {"GIF8", ifGIF},
        {std::string("BM\0\0", 4), ifBMP},
        {"\xFF\xD8\xFF\xE0", ifJPG},
        {"\xFF\xD8\xFF", ifUnknown},
        {"BM", ifUnknown},
        {"xPNG", ifPNG},
        {"RIFF", ifUnknown},
        {std::string("\xFF\xD8\x00\x00", 4), ifUnknown},
        {"", ifUnknown},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TNUQImageFormatHelper::GetFormat(c.bytes.data(), Int64(c.bytes.size())), c.format)
            << c.bytes;
        // Two bytes stand in front so that sniffing from the start of the stream, instead of from
        // its current position, would give the wrong answer. The position must be back at 2
        // afterwards, so that the caller can go on to read the picture.
        auto s = StreamOf("xx" + c.bytes);
        s->SetPosition(2);
        EXPECT_EQ(TNUQImageFormatHelper::GetFormat(s.get()), c.format) << c.bytes;
        EXPECT_EQ(s->Position(), 2);
        EXPECT_EQ(TNUQImageFormatHelper::GetFormat(ContainerOf(c.bytes).Get()), c.format);
    }
    // The cast picks the container overload, since a bare nullptr would fit the stream overload as
    // well. A missing container counts as an unknown format.
    EXPECT_EQ(TNUQImageFormatHelper::GetFormat(static_cast<INUQImageContainer*>(nullptr)), ifUnknown);
}

TEST(AlbumArt, DimensionsAgreeWithImageMagick) {
    ZOLV_REQUIRE_TOOL("identify");
    const struct {
        std::string size, spec, ext, expected;
    } cases[] = {
        {"37x23", "png:", ".png", "PNG 37 23"}, {"640x480", "jpg:", ".jpg", "JPEG 640 480"},
        {"17x5", "bmp3:", ".bmp", "BMP 17 5"},  {"300x200", "bmp:", ".bmp", "BMP 300 200"},
        {"16x8", "bmp2:", ".bmp", "BMP 16 8"},  {"1x1", "png:", ".png", "PNG 1 1"},
    };
    // Both lists are filled in step, so that one identify run over all pictures can be compared
    // with our answers by position. Each answer is also held against the fixed text, which shows
    // which side is wrong when they differ.
    std::vector<std::string> pictures, ours;
    for (const auto& c : cases) {
        pictures.push_back(Make(c.size, c.spec, c.ext));
        ours.push_back(Describe(ContainerOf(pictures.back()).Get()));
        EXPECT_EQ(ours.back(), c.expected) << c.spec;
    }
    EXPECT_EQ(ours, Identified(pictures));
    // A progressive JPEG starts its frame with SOF2.
    {
        const fs::path out = MakeTempDir("img") / "p.jpg";
        // Baseline files carry their size in an SOF0 segment (FF C0), progressive ones in SOF2 (FF
        // C2). A reader that looked for FF C0 alone would pass the cases above and fail here.
        ASSERT_EQ(RunTool({Convert(), "-size", "90x60", "gradient:", "-interlace", "JPEG", out.string()}), 0);
        EXPECT_EQ(Describe(ContainerOf(ReadFileBytes(out)).Get()), "JPEG 90 60");
    }
    // GIF is recognised; its size is not read from the header.
    const std::string gif = Make("20x10", "gif:", ".gif");
    // GetInfo still reports the format when no size can be read, and the size is then 0 by 0.
    // Callers must not take a known format as proof of a known size.
    EXPECT_EQ(Describe(ContainerOf(gif).Get()), "GIF 0 0");
    EXPECT_EQ(Identified(gif), "GIF 20 10");
}

TEST(AlbumArt, HeaderEdgeCases) {
    // The length 17 counts itself: 2 for the length, 1 for the precision, 2 each for height and
    // width, 1 for the component count and 9 for three components. Height comes before width, so
    // Be16(8) and then Be16(16) mean 16 wide and 8 high.
    const std::string sof =
        "\xFF\xC0" + Be16(17) + "\x08" + Be16(8) + Be16(16) + "\x03" + std::string(9, '\0');
    // An ordinary segment that the reader has to step over by its length, 16: 2 for the length
    // itself, 4 for "JFIF" and 10 more bytes.
    const std::string app0 = "\xFF\xE0" + Be16(16) + "JFIF" + std::string(10, '\0');
    // In the JPEG cases, the frame header must turn up before the scan or the end marker, so an
    // SOF placed after SOS or EOI does not count. Extra FF bytes before a marker are allowed. A
    // length of 1 is impossible because the length includes its own two bytes, and 60000 runs past
    // the data. The cut SOF keeps 7 bytes: the height is there, the width is not.
    const struct {
        const char* name;
        // For BMP, a header size of 12 means 16-bit dimensions, and a negative height marks rows
        // stored from the top down and is handed on with its sign. The cut header ends after 20
        // bytes, in the middle of the width. For PNG, all eight signature bytes and the IHDR name
        // must match, and a width of 0x000186A0, which is 100000, is refused as too large.
        std::string bytes;
        bool ok;
        Integer w, h;
    } cases[] = {
        {"jpeg app0 then sof", "\xFF\xD8" + app0 + sof, true, 16, 8},
        {"jpeg fill bytes", "\xFF\xD8\xFF\xFF" + sof.substr(1), true, 16, 8},
        {"jpeg sos first", "\xFF\xD8" + app0 + "\xFF\xDA" + Be16(8) + std::string(6, '\0') + sof, false, 0,
         0},
        {"jpeg eoi first", "\xFF\xD8\xFF\xD9" + sof, false, 0, 0},
        {"jpeg no marker", "\xFF\xD8" + app0 + std::string("\x00\xC0", 2) + sof, false, 0, 0},
        {"jpeg length below 2", "\xFF\xD8\xFF\xE1" + Be16(1) + sof, false, 0, 0},
        {"jpeg segment past end", "\xFF\xD8\xFF\xE1" + Be16(60000) + sof, false, 0, 0},
        {"jpeg sof cut", "\xFF\xD8" + sof.substr(0, 7), false, 0, 0},
        {"jpeg zero height", "\xFF\xD8\xFF\xC0" + Be16(17) + "\x08" + Be16(0) + Be16(16), false, 0, 0},
        {"bmp core 16x8", "BM" + std::string(12, '\0') + Le32(12) + std::string("\x10\x00\x08\x00", 4), true,
         16, 8},
        {"bmp top-down", BmpHeader(30, -20), true, 30, -20},
        {"bmp without BM", "XM" + BmpHeader(30, 20).substr(2), false, 0, 0},
        {"bmp absurd width", BmpHeader(1 << 30, 20), false, 0, 0},
        {"bmp zero width", BmpHeader(0, 20), false, 0, 0},
        {"bmp cut header", BmpHeader(30, 20).substr(0, 20), false, 0, 0},
        {"png absurd",
         std::string("\x89PNG\r\n\x1A\n", 8) + Le32(0x0D000000) + "IHDR" +
             std::string("\x00\x01\x86\xA0\x00\x00\x00\x10", 8),
         false, 0, 0},
        {"png not ihdr",
         std::string("\x89PNG\r\n\x1A\n", 8) + Le32(0x0D000000) + "IDAT" +
             std::string("\x00\x00\x00\x10\x00\x00\x00\x10", 8),
         false, 0, 0},
        {"png bad signature",
         std::string("\x89PNG\r\n\x1A\x00", 8) + Le32(0x0D000000) + "IHDR" +
             std::string("\x00\x00\x00\x10\x00\x00\x00\x10", 8),
         false, 0, 0},
        {"png 16x32",
         std::string("\x89PNG\r\n\x1A\n", 8) + Le32(0x0D000000) + "IHDR" +
             std::string("\x00\x00\x00\x10\x00\x00\x00\x20", 8),
         true, 16, 32},
    };
    for (const auto& c : cases) {
        // The prefix makes the header start at position 3, so offsets counted from the start of
        // the stream would read the wrong fields. As with sniffing, the position has to be
        // restored, on failure as well as on success.
        auto s = StreamOf("pre" + c.bytes);
        s->SetPosition(3);
        // No case expects this size, so a call that returns true without filling it in is caught.
        TSize size(-7, -7);
        EXPECT_EQ(TNUQImageFormatHelper::GetImageDimensions(s.get(), size), c.ok) << c.name;
        EXPECT_EQ(s->Position(), 3) << c.name;
        if (c.ok) {
            EXPECT_EQ(size, TSize(c.w, c.h)) << c.name;
        }
        TSize info;
        ContainerOf(c.bytes)->GetInfo(info);
        // GetInfo has no result that tells success from failure, so a refused header must show as
        // 0 by 0 and not as half-read numbers.
        EXPECT_EQ(info, c.ok ? TSize(c.w, c.h) : TSize(0, 0)) << c.name;
    }
    // Unknown and GIF streams have no header size.
    TSize size;
    EXPECT_FALSE(TNUQImageFormatHelper::GetImageDimensions(StreamOf("GIF89a\x10\x00\x10\x00").get(), size));
    EXPECT_FALSE(TNUQImageFormatHelper::GetImageDimensions(StreamOf("").get(), size));
    // A null stream is answered with false, like an unreadable one, so callers need no check of
    // their own.
    EXPECT_FALSE(TNUQImageFormatHelper::GetImageDimensions(nullptr, size));
}

TEST(AlbumArt, TruncatedPicturesFailCleanly) {
    ZOLV_REQUIRE_TOOL("convert");
    for (const auto& [spec, ext] :
         {std::pair{"png:", ".png"}, {"jpg:", ".jpg"}, {"gif:", ".gif"}, {"bmp:", ".bmp"}}) {
        const std::string whole = Make("64x48", spec, ext);
        // Every cut of the header, then a few cuts of the body.
        for (std::size_t n = 0; n < whole.size(); n += n < 64 ? 1 : whole.size() / 7) {
            // For a file of 9000 bytes, n runs from 0 to 64 one by one and then grows by 1285:
            // 1349, 2634 and so on up to 7774. The whole file is never among the cuts.
            const std::string cut = whole.substr(0, n);
            auto container = ContainerOf(cut);
            TSize size;
            container->GetInfo(size);
            // A cut may lose the size altogether but must never give a wrong one, such as a width
            // without its height.
            EXPECT_TRUE(size == TSize(0, 0) || size == TSize(64, 48)) << spec << n;
            auto s = StreamOf(cut);
            ComPtr<INUQImage> image(new TNUQImage(s.get()));
            // Decoders may accept a picture that lacks only its last part, so failure is demanded
            // only for cuts below half of the file. Beyond that either outcome is allowed.
            if (n < whole.size() / 2) {
                EXPECT_EQ(image->GetFormat(), ifUnknown) << spec << n;
            }
            // A resize of what does not decode leaves the bytes alone.
            if (image->GetFormat() == ifUnknown) {
                TNUQImageContainerHelper::Resize(container.Get(), 1, 2);
                EXPECT_EQ(BytesOf(container.Get()), cut) << spec << n;
            }
        }
    }
}

TEST(AlbumArt, ResizeRewritesTheContainerInItsOwnFormat) {
    ZOLV_REQUIRE_TOOL("identify");
    std::vector<std::string> resized, expected;
    for (const auto& [spec, ext, name] : {std::tuple{"png:", ".png", "PNG"},
                                          {"jpg:", ".jpg", "JPEG"},
                                          {"bmp:", ".bmp", "BMP"},
                                          {"gif:", ".gif", "GIF"}}) {
        auto container = ContainerOf(Make("1000x500", spec, ext));
        // The two numbers are a fraction: 3/10 of 1000 by 500 is 300 by 150. The container is
        // changed in place, and the identify run below shows that the new bytes are still in the
        // format the picture came in.
        TNUQImageContainerHelper::Resize(container.Get(), 3, 10);
        resized.push_back(BytesOf(container.Get()));
        expected.push_back(std::string(name) + " 300 150");
        // The new bytes are left with the position at the start, so that whoever reads the stream
        // next gets the whole picture.
        EXPECT_EQ(container->GetData()->Position(), 0);
    }
    EXPECT_EQ(Identified(resized), expected);
    // Targets that cannot be made change nothing.
    auto small = ContainerOf(Make("10x10", "png:", ".png"));
    // Taken before the calls that must do nothing: 1/0 has no value, 1/30 of 10 pixels leaves less
    // than one pixel, and 100000/1 would ask for a million pixels each way.
    const std::string bytes = BytesOf(small.Get());
    TNUQImageContainerHelper::Resize(small.Get(), 1, 0);
    TNUQImageContainerHelper::Resize(small.Get(), 1, 30);
    TNUQImageContainerHelper::Resize(small.Get(), 100000, 1);
    EXPECT_EQ(BytesOf(small.Get()), bytes);
    // Nothing to compare here: the call passes if it returns without touching the null container.
    TNUQImageContainerHelper::Resize(nullptr, 1, 2);
}

TEST(AlbumArt, ContainersCopyTheirBytes) {
    auto s = StreamOf("0123456789");
    // Without a count the constructor takes the whole stream, wherever the position stands. With a
    // count, as below, it reads from the current position and leaves the stream just behind the
    // bytes taken, here 2 + 3 = 5.
    s->SetPosition(7);
    ComPtr<INUQImageContainer> whole(new TNUQImageContainer(s.get()));
    EXPECT_EQ(BytesOf(whole.Get()), "0123456789");
    s->SetPosition(2);
    ComPtr<INUQImageContainer> part(new TNUQImageContainer(s.get(), 3));
    EXPECT_EQ(BytesOf(part.Get()), "234");
    EXPECT_EQ(s->Position(), 5);
    // A count from a damaged tag takes only what is there.
    ComPtr<INUQImageContainer> rest(new TNUQImageContainer(s.get(), Int64(1) << 40));
    // From position 5 only five bytes are left, and asking for 2^40 yields just those. A negative
    // count gives an empty container, not an error.
    EXPECT_EQ(BytesOf(rest.Get()), "56789");
    ComPtr<INUQImageContainer> none(new TNUQImageContainer(s.get(), -5));
    EXPECT_EQ(none->GetDataSize(), 0);

    const fs::path file = MakeTempDir("c") / "cover.bin";
    WriteFileBytes(file, "BMfile");
    ComPtr<INUQImageContainer> fromFile(new TNUQImageContainer(rtl::Utf8ToUtf16(file.string())));
    EXPECT_EQ(BytesOf(fromFile.Get()), "BMfile");
    // A file that cannot be opened throws from the constructor, unlike a bad count, which is
    // tolerated. Code that builds a container from a path has to expect this.
    EXPECT_THROW(TNUQImageContainer(u"/no/such/cover.jpg"), EFOpenError);

    EXPECT_TRUE(TNUQImageContainerHelper::Compare(ContainerOf("abc").Get(), ContainerOf("abc").Get()));
    EXPECT_FALSE(TNUQImageContainerHelper::Compare(ContainerOf("abc").Get(), ContainerOf("abd").Get()));
    EXPECT_FALSE(TNUQImageContainerHelper::Compare(ContainerOf("abc").Get(), ContainerOf("ab").Get()));
    EXPECT_FALSE(TNUQImageContainerHelper::Compare(ContainerOf("abc").Get(), nullptr));
    // Two missing containers do not count as equal, while two empty ones do. Comparing takes a
    // container on both sides.
    EXPECT_FALSE(TNUQImageContainerHelper::Compare(nullptr, nullptr));
    EXPECT_TRUE(TNUQImageContainerHelper::Compare(ContainerOf("").Get(), ContainerOf("").Get()));
}

TEST(AlbumArt, FormatNamesAndLookups) {
    const struct {
        TNUQImageFormat f;
        const char16_t *ext, *mime;
    } formats[] = {{ifUnknown, u"", u""},
                   {ifBMP, u".bmp", u"image/bmp"},
                   {ifGIF, u".gif", u"image/gif"},
                   {ifJPG, u".jpg", u"image/jpeg"},
                   {ifPNG, u".png", u"image/png"}};
    for (const auto& c : formats) {
        EXPECT_EQ(TNUQImageFormatHelper::GetExt(c.f), c.ext);
        EXPECT_EQ(NUQImageFormatGetClass(c.f), c.mime);
    }
    EXPECT_EQ(NUQImageFormatFromGdiplus(gpifBMP), ifBMP);
    EXPECT_EQ(NUQImageFormatFromGdiplus(gpifPNG), ifPNG);
    EXPECT_EQ(NUQImageFormatFromGdiplus(gpifGIF), ifGIF);
    EXPECT_EQ(NUQImageFormatFromGdiplus(gpifJPEG), ifJPG);
    // A value outside the mapped formats must end in ifUnknown, not be cast through to some other
    // format.
    EXPECT_EQ(NUQImageFormatFromGdiplus(TVUXGdiplusImageFormat(7)), ifUnknown);

    // The class can be looked up from an extension, a stream or a container. Extensions are
    // matched without regard to case, and ".jpeg" works although GetExt gives ".jpg". An unknown
    // extension gives an empty string.
    EXPECT_EQ(TNUQImageFormatHelper::GetImageClass(UnicodeString(u".JPEG")), u"image/jpeg");
    EXPECT_EQ(TNUQImageFormatHelper::GetImageClass(UnicodeString(u".Png")), u"image/png");
    EXPECT_EQ(TNUQImageFormatHelper::GetImageClass(UnicodeString(u".tiff")), u"");
    EXPECT_EQ(TNUQImageFormatHelper::GetImageClass(StreamOf("GIF89a").get()), u"image/gif");
    // The fourth byte is DB here and E0 in the sniffing test, so that byte is not tied to one
    // value for JPEG.
    EXPECT_EQ(TNUQImageFormatHelper::GetImageClass(ContainerOf("\xFF\xD8\xFF\xDB").Get()), u"image/jpeg");

    UnicodeString filter, ext;
    EXPECT_TRUE(TNUQImageFormatHelper::GetDialogFilter(u"IMAGE/JPEG", filter, ext));
    EXPECT_EQ(filter, u"Jpeg Image (*.jpg)|*.jpg;");
    EXPECT_EQ(ext, u".jpg");
    EXPECT_TRUE(TNUQImageFormatHelper::GetDialogFilter(u"image/bmp", filter, ext));
    EXPECT_EQ(ext, u".bmp");
    // GIF has an extension and a class but no dialog filter, so a false result does not mean that
    // the format is unknown.
    EXPECT_FALSE(TNUQImageFormatHelper::GetDialogFilter(u"image/gif", filter, ext));
}

TEST(AlbumArt, DecodedImagesDrawFitAndSave) {
    ZOLV_REQUIRE_TOOL("convert");
    const fs::path out = MakeTempDir("img") / "red.jpg";
    ASSERT_EQ(RunTool({Convert(), "-size", "40x20", "xc:red", out.string()}), 0);
    ComPtr<INUQImage> image(new TNUQImage(rtl::Utf8ToUtf16(out.string())));
    EXPECT_EQ(image->GetFormat(), ifJPG);
    EXPECT_EQ(image->GetSize(), TSize(40, 20));

    // Fitted proportionally into a square: a band in the middle, nothing above or below.
    TVUXBitmap target(100, 100);
    // 40 by 20 fits into 100 by 100 at a scale of 2.5, which gives 100 by 50, centred from row 25
    // to row 75. Rows 10 and 90 therefore lie outside the picture and row 50 inside it.
    image->Draw(target.Canvas(), TRect(0, 0, 100, 100), afmProportionalStretch, smStretch, imHighQuality);
    auto pixel = [&](int x, int y) { return GetPixel(target.Canvas(), x, y) & 0xFFFFFF; };
    EXPECT_EQ(pixel(50, 10), 0u);
    // JPEG is lossy, so pure red comes back close to 0xFE and not exactly; hence the tolerance of
    // 2.
    EXPECT_NEAR(int(pixel(50, 50) & 0xFF), 0xFE, 2); // red in COLORREF is the low byte
    EXPECT_EQ(pixel(50, 90), 0u);

    // The clone must own its picture: shrinking it leaves the original at 40 by 20. Resizing also
    // keeps the format, which still says JPEG.
    ComPtr<INUQImage> copy = image->Clone();
    copy->SetSize(TSize(8, 4));
    EXPECT_EQ(copy->GetSize(), TSize(8, 4));
    EXPECT_EQ(image->GetSize(), TSize(40, 20));
    EXPECT_EQ(copy->GetFormat(), ifJPG);

    TMemoryStream png;
    EXPECT_TRUE(copy->SaveToStream(&png, ifPNG));
    // Saving leaves the position behind the written data, and the dimensions are read from the
    // current position, so the stream has to be wound back first.
    png.SetPosition(0);
    TSize size;
    EXPECT_TRUE(TNUQImageFormatHelper::GetImageDimensions(&png, size));
    EXPECT_EQ(size, TSize(8, 4));
    // There is no encoder to choose for ifUnknown, so saving reports false. The PNG written before
    // is loaded again further down.
    EXPECT_FALSE(copy->SaveToStream(&png, ifUnknown));

    // A failed load keeps what was there.
    auto junk = StreamOf("not a picture");
    EXPECT_FALSE(image->LoadFromStream(junk.get()));
    EXPECT_EQ(image->GetFormat(), ifJPG);
    EXPECT_EQ(image->GetSize(), TSize(40, 20));
    png.SetPosition(0);
    EXPECT_TRUE(image->LoadFromStream(&png));
    EXPECT_EQ(image->GetFormat(), ifPNG);

    ComPtr<INUQImage> empty(new TNUQImage());
    EXPECT_EQ(empty->GetFormat(), ifUnknown);
    EXPECT_FALSE(empty->SaveToStream(&png, ifPNG));
    // Drawing an image without a picture must simply return; the call itself is the check.
    empty->Draw(target.Canvas(), TRect(0, 0, 10, 10), afmStretch, smTile, imDefault);
}

TEST(AlbumArt, BitmapResourcesLoadWithoutTheirFileHeader) {
    // A bitmap resource starts at its info header, without the 14-byte file header that begins
    // with "BM", yet the image must load and report BMP like one read from a file.
    ComPtr<INUQImage> blue(new TNUQImage(HInstance(), u"BLUE"));
    EXPECT_EQ(blue->GetFormat(), ifBMP);
    EXPECT_EQ(blue->GetSize(), TSize(4, 2));
    ComPtr<INUQImage> red(new TNUQImage(HInstance(), u"RED"));
    EXPECT_EQ(red->GetSize(), TSize(3, 3));
    TVUXBitmap target(3, 3);
    red->Draw(target.Canvas(), TRect(0, 0, 3, 3), afmStretch, smStretch, imDefault);
    // COLORREF holds red in the low byte. Nothing lossy is involved here, so the colour is
    // compared exactly.
    EXPECT_EQ(GetPixel(target.Canvas(), 1, 1) & 0xFFFFFF, 0x0000FFu);
    // A name that is not among the resources gives an empty image instead of an exception.
    ComPtr<INUQImage> missing(new TNUQImage(HInstance(), u"NONE"));
    EXPECT_EQ(missing->GetFormat(), ifUnknown);
}

TEST(ImageFileContainer, ReadsItsPlaceOnlyWhenAskedAndNeverAChangedFile) {
    const fs::path dir = MakeTempDir("lazy-art");
    // The picture is 4 + 40000 = 40004 bytes, enough to be left in the file, and begins with what
    // the sniffing needs for JPEG. With 100 bytes before it and 50 after it the file has 40154.
    const std::string picture = "\xFF\xD8\xFF\xE0" + std::string(40000, 'j');
    const std::string file = std::string(100, 'h') + picture + std::string(50, 't');
    WriteFileBytes(dir / "a.mp3", file);
    WriteFileBytes(dir / "b.mp3", file);
    const UnicodeString a = rtl::Utf8ToUtf16((dir / "a.mp3").string());
    const UnicodeString b = rtl::Utf8ToUtf16((dir / "b.mp3").string());

    TVUXFileStream stream(a, fmOpenRead | fmShareDenyNone);
    ComPtr<INUQImageContainer> image = NUQImageInFile(&stream, 100, Int64(picture.size()));
    ASSERT_TRUE(image);
    // The loaded flag is not used through the interface here, so the concrete class is needed. The
    // cast also proves that the lazy container was chosen and not one that copies at once.
    auto* place = dynamic_cast<TNUQImageFileContainer*>(image.Get());
    ASSERT_NE(place, nullptr);
    EXPECT_FALSE(place->GetLoaded());
    // Asking for the size is what triggers the read: the flag is false before this line and true
    // after it.
    ASSERT_EQ(image->GetDataSize(), Int64(picture.size()));
    EXPECT_TRUE(place->GetLoaded());
    EXPECT_EQ(std::string(static_cast<const char*>(image->GetDataPtr()), picture.size()), picture);
    TSize size;
    EXPECT_EQ(image->GetInfo(size), ifJPG);

    // Small pictures, places past the end and streams that are no files are copied by the reader.
    EXPECT_FALSE(NUQImageInFile(&stream, 100, 1000));
    // The place begins at 40154 - 20000 = 20154 and would end at 60154, well past the file. A null
    // result tells the caller to copy the bytes itself.
    EXPECT_FALSE(NUQImageInFile(&stream, Int64(file.size()) - 20000, 40000));
    TMemoryStream memory;
    memory.WriteBuffer(file.data(), Int64(file.size()));
    EXPECT_FALSE(NUQImageInFile(&memory, 100, Int64(picture.size())));

    // A file rewritten before the bytes are read gives no picture rather than other bytes.
    TVUXFileStream other(b, fmOpenRead | fmShareDenyNone);
    ComPtr<INUQImageContainer> stale = NUQImageInFile(&other, 100, Int64(picture.size()));
    ASSERT_TRUE(stale);
    // Sixty bytes in front shift the picture from 100 to 160, so the remembered place now starts
    // with sixty 'h' bytes. Handing those out as a picture would be wrong, so the size must come
    // back as 0. The file can be rewritten while the stream is open because it was opened with
    // fmShareDenyNone.
    WriteFileBytes(dir / "b.mp3", std::string(60, 'x') + file);
    EXPECT_EQ(stale->GetDataSize(), 0);
}
