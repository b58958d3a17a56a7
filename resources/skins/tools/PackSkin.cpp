// Packs a skin from its sources into a version-6 package:
//   zolv_pack_skin <package> <source folder> <picture folder>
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
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct PictureSpec {
    std::string Name;
    // Stored as a plain bitmap (".bmp", rows of icons) rather than a skin image.
    bool Bitmap = false;
    int Frames = 1;
    TVUXSkinImageLayout Layout = mbslHorizontal;
    TRect Margins;
    TVUXSkinImageStretch Stretch = mbsStretch;
};

[[noreturn]] void Fail(const std::string& text) {
    throw std::runtime_error(text);
}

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
        if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        PictureSpec spec;
        std::string layout, margins, stretch;
        if (!(words >> spec.Name)) continue;
        const auto where = file.string() + ":" + std::to_string(number) + ": ";
        std::string kind;
        if (std::istringstream(line) >> kind >> kind && kind == "bitmap") {
            spec.Bitmap = true;
            specs.push_back(spec);
            continue;
        }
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
    const int length = spec.Layout == mbslHorizontal ? image.Width() : image.Height();
    if (length % spec.Frames != 0)
        Fail(png.string() + ": " + std::to_string(length) + " pixels do not split into " +
             std::to_string(spec.Frames) + " frames");
    image.BeginUpdate();
    image.SetLayout(spec.Layout);
    image.SetFrameCount(spec.Frames);
    const TRect& m = spec.Margins;
    image.SetMargins(TRect(m.Left * scale, m.Top * scale, m.Right * scale, m.Bottom * scale));
    image.SetStretchMode(spec.Stretch);
    image.EndUpdate();
    skin.Resources().SaveImage(U16(name), image);
}

void ReadDetails(const fs::path& file, TRUKSkinDetails& details) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos || line.starts_with('#')) continue;
        std::string key = line.substr(0, colon), value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ')
            value.erase(0, 1);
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
    skin.Details().Version = rukDefaultSkinVersion;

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
    for (const PictureSpec& spec : specs) {
        AddPicture(skin, spec, pictures / (spec.Name + ".png"), spec.Name, 1);
        AddPicture(skin, spec, pictures / (spec.Name + "@2x.png"), spec.Name + "@2x", 2);
    }

    TMemoryStream out;
    TRUKSkinFormatTUZ3v6().Save(&out, &skin, 0x5A4F4C56u);
    const fs::path temporary = package.string() + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file.write(static_cast<const char*>(out.Memory()), std::streamsize(out.Size()));
        if (!file.flush()) Fail("cannot write " + temporary.string());
    }
    fs::rename(temporary, package);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <package> <source folder> <picture folder>\n", argv[0]);
        return 2;
    }
    try {
        Pack(argv[1], argv[2], argv[3]);
        return 0;
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], U8(e.Message()).c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
    }
    return 1;
}
