// Packs a skin from its sources into a version-6 package:
//   zolv_pack_skin <package> <source folder> <picture folder>
// or writes a source recoloured by a palette (a variant of the skin, see default/light.txt):
//   zolv_pack_skin --recolour <palette> <source file> <output file>
// SVG pictures have their "#rrggbb" colours replaced; XML documents their colour values.
// The source folder holds the schema ("Schema.xml"), one XML layout a form, "images.txt" (how
// each picture is cut into frames, see there) and optionally "details.txt" (Name, Author, Info
// lines as "key: value"). The picture folder holds each SVG of images/ rendered as
// "<name>.png" (1x) and "<name>@2x.png" (2x); both are stored, the 2x set under "<name>@2x".
//
// The package's seed is fixed, so the same sources always give the same bytes.

#include "shared/skins/packages/RUK.Skins.Utils.h"
#include "shared/skins/packages/RUK.Skins.h"
#include "shared/skins/packages/RUK.Skins.v350.h"

#include "platform/rtl/UnicodeConv.h"
#include "runtime/foundation/VUX.XML.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Builds a skin package from a folder of sources, or rewrites the colours of one source file.
// Packing goes from the details through the XML documents to the pictures, checks them as they are
// added and saves the skin at the end. Recolouring reads the whole palette, maps the text of the
// source and writes the result. Both write a temporary file and rename it, so a source that is
// refused leaves the target as it was. Errors travel as exceptions to main, which prints them and
// returns 1.
struct PictureSpec {
    // Stays the first member: Pack builds the spec of an unlisted picture from its name alone, and
    // the defaults below make that one stretched frame without margins.
    std::string Name;
    // Stored as a plain bitmap (".bmp", rows of icons) rather than a skin image.
    bool Bitmap = false;
    int Frames = 1;
    TVUXSkinImageLayout Layout = mbslHorizontal;
    TRect Margins{};
    TVUXSkinImageStretch Stretch = mbsStretch;
};

[[noreturn]] void Fail(const std::string& text) {
    throw std::runtime_error(text);
}

// The separators are read as characters and compared, so "1,1" runs out of input after two numbers
// and is refused. The rectangle is written only on success.
bool ParseRect(const std::string& text, TRect& r) {
    int v[4];
    char c1, c2, c3;
    std::istringstream in(text);
    if (!(in >> v[0] >> c1 >> v[1] >> c2 >> v[2] >> c3 >> v[3]) || c1 != ',' || c2 != ',' || c3 != ',')
        return false;
    r = TRect(v[0], v[1], v[2], v[3]);
    return true;
}

std::vector<PictureSpec> ReadPictureSpecs(const fs::path& file) {
    std::ifstream in(file);
    if (!in) Fail("cannot read " + file.string());
    std::vector<PictureSpec> specs;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        // A # starts a comment anywhere in the line. If nothing is left before it, reading the
        // name fails below and the line is skipped, though it still counts for the line numbers in
        // messages.
        if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        PictureSpec spec;
        std::string layout, margins, stretch;
        if (!(words >> spec.Name)) continue;
        const auto where = file.string() + ":" + std::to_string(number) + ": ";
        std::string kind;
        // Reading twice into the same string leaves the second word in it. The separate stream
        // keeps the first one in place for the full form below; a bitmap line needs no frames,
        // margins or stretch.
        if (std::istringstream(line) >> kind >> kind && kind == "bitmap") {
            spec.Bitmap = true;
            specs.push_back(spec);
            continue;
        }
        // At least one frame is required here because AddPicture divides by the count.
        if (!(words >> spec.Frames >> layout >> margins >> stretch) || spec.Frames < 1 || spec.Frames > 256)
            Fail(where + "expected: name frames layout margins stretch");
        if (layout == "h")
            spec.Layout = mbslHorizontal;
        else if (layout == "v")
            spec.Layout = mbslVertical;
        else
            Fail(where + "layout is h or v");
        if (!ParseRect(margins, spec.Margins)) Fail(where + "margins are left,top,right,bottom");
        if (stretch == "stretch")
            spec.Stretch = mbsStretch;
        else if (stretch == "tile")
            spec.Stretch = mbsTile;
        else if (stretch == "center")
            spec.Stretch = mbsCenter;
        else
            Fail(where + "stretch is stretch, tile or center");
        specs.push_back(spec);
    }
    return specs;
}

void AddPicture(TRUKSkin& skin, const PictureSpec& spec, const fs::path& png, const std::string& name,
                int scale) {
    // A bitmap is stored whole, so neither the frame settings nor the scale apply to it.
    if (spec.Bitmap) {
        TVUXBitmap bitmap;
        if (!TRUKSkinHelper::PngToBmp(U16(png.string()), bitmap))
            Fail("cannot read the picture " + png.string());
        skin.Resources().SaveBitmap(U16(name), bitmap);
        return;
    }
    TVUXSkinImage image;
    if (!TRUKSkinHelper::PngToVdImg(U16(png.string()), image))
        Fail("cannot read the picture " + png.string());
    // Frames lie along the layout's direction, so only that length has to divide evenly: 8 pixels
    // split into 2 frames of 4, while 3 frames would leave 2 pixels over.
    const int length = spec.Layout == mbslHorizontal ? image.Width() : image.Height();
    if (length % spec.Frames != 0)
        Fail(png.string() + ": " + std::to_string(length) + " pixels do not split into " +
             std::to_string(spec.Frames) + " frames");
    image.BeginUpdate();
    image.SetLayout(spec.Layout);
    image.SetFrameCount(spec.Frames);
    const TRect& m = spec.Margins;
    // The list gives margins in 1x pixels. Margins of 1,1,1,1 become 2,2,2,2 for the 2x picture,
    // so they cover the same part of it.
    image.SetMargins(TRect(m.Left * scale, m.Top * scale, m.Right * scale, m.Bottom * scale));
    image.SetStretchMode(spec.Stretch);
    image.EndUpdate();
    skin.Resources().SaveImage(U16(name), image);
}

// The file is optional: if it cannot be opened, the first read fails and the details stay as they
// were.
void ReadDetails(const fs::path& file, TRUKSkinDetails& details) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        // Only the first colon splits the line, so a value may hold further colons.
        const auto colon = line.find(':');
        if (colon == std::string::npos || line.starts_with('#')) continue;
        std::string key = line.substr(0, colon), value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ')
            value.erase(0, 1);
        // A repeated Name or Author replaces the earlier one, while repeated Info lines are joined
        // into one text with line breaks between them. Other keys are ignored.
        if (key == "Name")
            details.Name = U16(value);
        else if (key == "Author")
            details.Author = U16(value);
        else if (key == "Info")
            details.Info = details.Info.empty() ? U16(value) : details.Info + u"\r\n" + U16(value);
    }
}

void Pack(const fs::path& package, const fs::path& sources, const fs::path& pictures) {
    TRUKSkin skin;
    ReadDetails(sources / "details.txt", skin.Details());
    // Set here because the details file has no key for it.
    skin.Details().Version = rukDefaultSkinVersion;

    // Takes the XML files directly in the source folder, whatever their names; only Schema.xml has
    // to be among them.
    std::vector<fs::path> schemas;
    for (const auto& entry : fs::directory_iterator(sources))
        if (entry.is_regular_file() && entry.path().extension() == ".xml") schemas.push_back(entry.path());
    if (std::none_of(schemas.begin(), schemas.end(),
                     [](const fs::path& p) { return p.filename() == "Schema.xml"; }))
        Fail("no Schema.xml in " + sources.string());
    for (const fs::path& schema : schemas) {
        // Refuse what the engine would not read rather than ship a skin that falls back.
        TVUXXMLDocument check;
        check.LoadFromFile(U16(schema.string()));
        if (check.GetCount() == 0) Fail(schema.string() + " has no root element");
        if (!skin.Files().AddFromFile(U16(schema.string()))) Fail("cannot read " + schema.string());
    }

    // Every picture of images/ is packed (from its rendering); the list only describes them,
    // and one it does not name is a single frame.
    std::vector<PictureSpec> specs = ReadPictureSpecs(sources / "images.txt");
    for (const auto& entry : fs::directory_iterator(sources / "images")) {
        const std::string stem = entry.path().stem().string();
        if (entry.path().extension() != ".svg") continue;
        if (std::none_of(specs.begin(), specs.end(), [&](const PictureSpec& s) { return s.Name == stem; }))
            specs.push_back(PictureSpec{stem});
    }
    // Both scales are required. This is also where a listed name without a picture is caught,
    // since its PNG cannot be read.
    for (const PictureSpec& spec : specs) {
        AddPicture(skin, spec, pictures / (spec.Name + ".png"), spec.Name, 1);
        AddPicture(skin, spec, pictures / (spec.Name + "@2x.png"), spec.Name + "@2x", 2);
    }

    // Saved to memory first, so an exception while saving leaves nothing on disk.
    TMemoryStream out;
    TRUKSkinFormatTUZ3v6().Save(&out, &skin, 0x5A4F4C56u);
    // Placed beside the package so that the rename stays within one file system.
    const fs::path temporary = package.string() + ".tmp";
    {
        // The inner block closes the file before it is renamed. Flushing first brings out write
        // errors, such as a full disk, while they can still stop the rename.
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file.write(static_cast<const char*>(out.Memory()), std::streamsize(out.Size()));
        if (!file.flush()) Fail("cannot write " + temporary.string());
    }
    fs::rename(temporary, package);
}

// ---- Recolouring

struct Palette {
    // 0xRRGGBB to 0xRRGGBB.
    std::map<std::uint32_t, std::uint32_t> Colours;
    // Exact signed XML values.
    std::map<std::int64_t, std::int64_t> Values;
};

bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// "#rrggbb" at text[at], as 0xRRGGBB.
bool ReadHexColour(const std::string& text, std::size_t at, std::uint32_t& rgb) {
    // Seven characters are needed from this position: the # and six digits.
    if (at + 7 > text.size() || text[at] != '#') return false;
    for (std::size_t i = 1; i <= 6; ++i)
        if (!IsHex(text[at + i])) return false;
    // A letter or digit right after the six digits means a longer word, so "#3d9be9ff" is not
    // taken as a colour. The cast is needed because isalnum is undefined for negative values,
    // which bytes of UTF-8 text can have as plain char.
    if (at + 7 < text.size() && std::isalnum(static_cast<unsigned char>(text[at + 7]))) return false;
    rgb = std::uint32_t(std::stoul(text.substr(at + 1, 6), nullptr, 16));
    return true;
}

bool ReadInteger(const std::string& text, std::int64_t& value) {
    // Eleven characters hold a sign and ten digits, enough for the whole 32-bit range, signed or
    // unsigned, and too few to overflow the conversion below.
    if (text.empty() || text.size() > 11) return false;
    for (std::size_t i = text[0] == '-' ? 1 : 0; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    // A lone minus passes the loop, which starts after the sign, and would make stoll throw.
    if (text == "-") return false;
    value = std::stoll(text);
    return true;
}

Palette ReadPalette(const fs::path& file) {
    std::ifstream in(file);
    if (!in) Fail("cannot read " + file.string());
    Palette palette;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::istringstream words(line);
        std::string first, second, rest;
        words >> first >> second;
        std::uint32_t from = 0, to = 0;
        std::int64_t a = 0, b = 0;
        // Tried first because comments begin with # too: a line that starts with # but is not
        // exactly two colours counts as a comment. The size checks refuse characters stuck to a
        // colour, as in "#3d9be9;".
        if (ReadHexColour(first, 0, from) && first.size() == 7 && ReadHexColour(second, 0, to) &&
            second.size() == 7 && !(words >> rest)) {
            palette.Colours[from] = to;
        } else if (first == "=") {
            std::string third;
            words >> third;
            if (!ReadInteger(second, a) || !ReadInteger(third, b) || (words >> rest))
                Fail(file.string() + ":" + std::to_string(number) + ": expected \"= n m\"");
            // As with the colours, a later line for the same value replaces the earlier one.
            palette.Values[a] = b;
        } else if (!first.empty() && first[0] != '#') {
            Fail(file.string() + ":" + std::to_string(number) +
                 ": expected \"#rrggbb #rrggbb\" or \"= n m\"");
        }
    }
    return palette;
}

std::uint32_t MapRgb(const Palette& palette, std::uint32_t rgb) {
    const auto it = palette.Colours.find(rgb);
    return it == palette.Colours.end() ? rgb : it->second;
}

// An XML colour value: below 2^24 a plain colour (0x00BBGGRR), else an alpha colour
// (0xAARRGGBB, signed) whose alpha stays; exact values first. Other text is left alone.
std::string MapValue(const Palette& palette, const std::string& text) {
    std::int64_t v = 0;
    if (!ReadInteger(text, v)) return text;
    // Comes before the colour rules, under which 150994943 (0x08FFFFFF) would be taken as white
    // with an alpha of 8.
    if (const auto it = palette.Values.find(v); it != palette.Values.end()) return std::to_string(it->second);
    // Whatever passes fits in 32 bits, signed or unsigned, so the cast below keeps every bit.
    if (v < INT32_MIN || v > UINT32_MAX) return text;
    const auto u = std::uint32_t(v);
    if (v >= 0 && v < (1 << 24)) {
        // Swaps the red and blue bytes, because the palette is keyed by 0xRRGGBB: 15309629 is
        // 0xE99B3D and becomes 0x3D9BE9. The result is swapped back in the same way.
        const std::uint32_t rgb = (u & 0xFF) << 16 | (u & 0xFF00) | (u >> 16 & 0xFF);
        const std::uint32_t to = MapRgb(palette, rgb);
        return std::to_string((to & 0xFF) << 16 | (to & 0xFF00) | (to >> 16 & 0xFF));
    }
    // Only the lower three bytes are looked up: 0x463D9BE9 becomes 0x462F7CC0 when #3d9be9 maps to
    // #2f7cc0.
    const std::uint32_t mapped = (u & 0xFF000000u) | MapRgb(palette, u & 0xFFFFFF);
    // Written back in the form it came in: a negative input is read as signed again, so -12739607
    // gives -13665088 rather than a large positive number.
    return std::to_string(v < 0 ? std::int64_t(std::int32_t(mapped)) : std::int64_t(mapped));
}

// The value of an XML "value" attribute: a colour, or a font "family,colour,height,style".
std::string MapAttribute(const Palette& palette, const std::string& text) {
    std::vector<std::string> fields;
    std::istringstream in(text);
    for (std::string field; std::getline(in, field, ',');)
        fields.push_back(field);
    std::int64_t ignored = 0;
    if (fields.size() == 1) return MapValue(palette, text);
    // Four fields are a font only if the first is no number, which keeps lists such as "2,2,2,2"
    // out. In "DejaVu Sans,15309629,-12,0" only the second field is mapped.
    if (fields.size() == 4 && !ReadInteger(fields[0], ignored)) {
        fields[1] = MapValue(palette, fields[1]);
        return fields[0] + "," + fields[1] + "," + fields[2] + "," + fields[3];
    }
    return text;
}

std::string Recolour(const Palette& palette, const std::string& text, bool svg) {
    std::string out;
    out.reserve(text.size());
    if (svg) {
        // Moves over the input once and does not look at its own output, so a palette that maps
        // one colour to a second and the second to a third does not chain them.
        for (std::size_t at = 0; at < text.size();) {
            std::uint32_t rgb = 0;
            if (!ReadHexColour(text, at, rgb)) {
                out += text[at++];
                continue;
            }
            // Room for the #, six digits and the closing zero; palette colours come from six
            // digits, so they never need more.
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "#%06x", MapRgb(palette, rgb));
            out += buffer;
            at += 7;
        }
        return out;
    }
    // XML is searched as text rather than parsed, so everything outside the values keeps its exact
    // bytes, spacing and comments included.
    static const std::string opener = "value=\"";
    std::size_t at = 0;
    for (std::size_t found; (found = text.find(opener, at)) != std::string::npos;) {
        const std::size_t begin = found + opener.size(), close = text.find('"', begin);
        // A value that is never closed ends the search, and the text from there on is copied
        // unchanged after the loop.
        if (close == std::string::npos) break;
        out.append(text, at, begin - at);
        out += MapAttribute(palette, text.substr(begin, close - begin));
        // Continues at the closing quote, which is then copied with the next stretch of text.
        at = close;
    }
    out.append(text, at, std::string::npos);
    return out;
}

void RecolourFile(const fs::path& paletteFile, const fs::path& source, const fs::path& target) {
    const Palette palette = ReadPalette(paletteFile);
    // Opened in binary, as the output is, so line ends pass through unchanged on every platform.
    std::ifstream in(source, std::ios::binary);
    if (!in) Fail("cannot read " + source.string());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The extension alone decides: anything but ".svg" is treated as XML.
    const std::string out = Recolour(palette, text, source.extension() == ".svg");
    const fs::path temporary = target.string() + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file.write(out.data(), std::streamsize(out.size()));
        if (!file.flush()) Fail("cannot write " + temporary.string());
    }
    fs::rename(temporary, target);
}

} // namespace

int main(int argc, char** argv) {
    const bool recolour = argc == 5 && std::string(argv[1]) == "--recolour";
    // The number of arguments tells the modes apart: three operands pack, while recolouring needs
    // its switch and exactly three more.
    if (argc != 4 && !recolour) {
        std::fprintf(stderr,
                     "usage: %s <package> <source folder> <picture folder>\n"
                     "       %s --recolour <palette> <source file> <output file>\n",
                     argv[0], argv[0]);
        return 2;
    }
    try {
        if (recolour)
            RecolourFile(argv[2], argv[3], argv[4]);
        else
            Pack(argv[1], argv[2], argv[3]);
        return 0;
    } catch (const Exception& e) {
        // This exception type carries a UTF-16 message, so it has a handler of its own that
        // converts the text to UTF-8.
        std::fprintf(stderr, "%s: %s\n", argv[0], U8(e.Message()).c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
    }
    // Reached only after one of the handlers has printed its message.
    return 1;
}
