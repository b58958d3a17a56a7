/*
 * Finds the picture for a path or an item list and returns it as an index in a shared image list,
 * as an icon handle, or both. SHGetFileInfoW decides whether it has a folder or a file and makes a
 * list of icon names from specific to general; IconIndex takes the first one with a picture,
 * scales it and adds it to the list. Two caches, from name and size to file and from file to
 * index, each have their own lock, so a repeated request loads no picture. The theme cache is
 * rebuilt when the environment it was found in changes, while the MIME tables stay as first read.
 */
#include "platform/shell/NamespaceIds.h"
#include "platform/shell/ShellInternal.h"

// Icons of files and folders.
//
// - Type: the file name's extension looked up in the shared MIME database's globs2 (simple
//   "*.ext" patterns); its icon names are the database's own icon, the type with '/' as '-',
//   its generic icon, then "<media>-x-generic". Folders are "folder", places and the user
//   folders have their own names.
// - Theme: the user's GTK icon theme (gtk-icon-theme-name of gtk-3.0/settings.ini, else
//   Adwaita) with the themes it inherits and hicolor, found below ~/.icons, $XDG_DATA_HOME/icons
//   and $XDG_DATA_DIRS/icons; PNG files only (no SVG renderer here), the exact size first, then
//   the closest, scaled with a box filter. Without any, a built-in drawn folder, page, drive or
//   computer.
// - The system image lists (16 and 32 pixels) hold each icon once, keyed by the file it came
//   from; indexes never change.
//
// Threading: the MIME tables and theme indexes are read once (under one lock); the image lists
// lock themselves. GDI objects made here are process-wide.

#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiPlus.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/Files.h"
#include "platform/win/NativePath.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <sys/stat.h>

namespace shell {
namespace {

using Pixels = std::vector<std::uint32_t>; // straight ARGB, rows top-down

// The order is the precedence: the user's own directory comes first. An unset or empty variable
// means the two usual system directories.
std::vector<std::string> DataDirs() {
    std::vector<std::string> out{DataHome()};
    const char* env = std::getenv("XDG_DATA_DIRS");
    std::string list = env && *env ? env : "/usr/local/share:/usr/share";
    std::stringstream ss(list);
    // Empty and relative entries are dropped: "/opt/share::data" adds only "/opt/share".
    for (std::string d; std::getline(ss, d, ':');)
        if (!d.empty() && d[0] == '/') out.push_back(d);
    return out;
}

bool FileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Lower(std::string s) {
    // The cast keeps bytes above 0x7F from reaching tolower as negative values, for which its
    // behaviour is undefined.
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// --- The MIME database ----------------------------------------------------------------------

struct MimeTables {
    // Keys are in lower case and without the dot, so a lookup must pass its extension through
    // Lower first.
    std::map<std::string, std::pair<int, std::string>> byExtension; // weight, type
    std::map<std::string, std::string> icons, genericIcons;
};

// emplace leaves an existing entry alone, so the file read first wins. A file that can't be opened
// simply adds nothing.
void ReadPairs(const std::string& file, std::map<std::string, std::string>& into) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        std::size_t colon = line.find(':');
        if (colon != std::string::npos && line[0] != '#')
            into.emplace(line.substr(0, colon), line.substr(colon + 1));
    }
}

// The initialiser of the static runs once even when several threads arrive together. The tables
// are not freed, so references to them and their strings stay valid.
const MimeTables& Mime() {
    static const MimeTables* tables = [] {
        auto* t = new MimeTables;
        // Earlier folders take precedence: their entries are read first and kept.
        for (const std::string& d : DataDirs()) {
            std::ifstream in(d + "/mime/globs2");
            for (std::string line; std::getline(in, line);) {
                if (line.empty() || line[0] == '#') continue;
                // A line is weight, type and pattern, perhaps followed by more fields:
                // "50:text/html:*.html" gives a = 2 and b = 12, and the pattern is cut at the next
                // colon if there is one.
                std::size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
                if (b == std::string::npos) continue;
                std::string glob = line.substr(b + 1);
                glob = glob.substr(0, glob.find(':'));
                // The table is searched by extension, so only a plain suffix fits. "*.c" is the
                // shortest that passes, while "*.[ch]" and "makefile" are skipped.
                if (glob.size() < 3 || glob.compare(0, 2, "*.") != 0 ||
                    glob.find_first_of("*?[", 2) != std::string::npos)
                    continue;
                int weight = std::atoi(line.substr(0, a).c_str());
                auto& slot = t->byExtension[Lower(glob.substr(2))];
                // On equal weight the entry read first stays, which favours the earlier directory;
                // a higher weight takes the slot wherever it comes from.
                if (slot.second.empty() || weight > slot.first)
                    slot = {weight, line.substr(a + 1, b - a - 1)};
            }
            ReadPairs(d + "/mime/icons", t->icons);
            ReadPairs(d + "/mime/generic-icons", t->genericIcons);
        }
        return t;
    }();
    return *tables;
}

// The order matters, because IconIndex stops at the first name with a picture. For image/png
// without entries in the two icon tables the names are "image-png", "image-x-generic" and
// "text-x-generic".
std::vector<std::string> FileIconNames(const std::string& path) {
    std::vector<std::string> names;
    const std::string name = BaseName(path);
    const MimeTables& m = Mime();
    // The longest extension that is known ("tar.gz" before "gz").
    for (std::size_t dot = name.find('.', 1); dot != std::string::npos; dot = name.find('.', dot + 1)) {
        // The search for dots starts at index 1, so ".bashrc" has no extension, while ".x.gz" is
        // looked up as "gz".
        auto it = m.byExtension.find(Lower(name.substr(dot + 1)));
        if (it == m.byExtension.end()) continue;
        const std::string& type = it->second.second;
        if (auto i = m.icons.find(type); i != m.icons.end()) names.push_back(i->second);
        std::string dashed = type;
        std::replace(dashed.begin(), dashed.end(), '/', '-');
        names.push_back(dashed);
        if (auto g = m.genericIcons.find(type); g != m.genericIcons.end()) names.push_back(g->second);
        names.push_back(type.substr(0, type.find('/')) + "-x-generic");
        break;
    }
    // For a file whose type is unknown this is the only name, so the result is never empty.
    names.push_back("text-x-generic");
    return names;
}

// --- Icon themes ----------------------------------------------------------------------------

struct ThemeDir {
    std::string name;
    // threshold keeps its default when index.theme doesn't give one, as does type below; LoadTheme
    // sets the other numbers itself.
    int size = 0, minSize = 0, maxSize = 0, threshold = 2, scale = 1;
    std::string type = "Threshold";
};
// A theme may be spread over several base directories. Its description comes from the first
// index.theme found, but pictures are looked for in all the bases.
struct Theme {
    std::vector<std::string> bases; // where the theme's folder exists
    std::vector<ThemeDir> dirs;
    std::vector<std::string> inherits;
};

constexpr std::size_t kMaxKeyFile = 4 << 20;

// The user's ~/.icons comes before the data directories, so an index.theme there is the one
// LoadTheme reads.
std::vector<std::string> IconBases() {
    std::vector<std::string> out{HomeDir() + "/.icons"};
    for (const std::string& d : DataDirs())
        out.push_back(d + "/icons");
    return out;
}

std::vector<std::string> SplitList(const std::string& s) {
    std::vector<std::string> out;
    std::stringstream ss(s);
    for (std::string item; std::getline(ss, item, ',');) {
        // For an item of spaces only, find_first_not_of gives npos, and erase then empties the
        // whole string. Thus "a, b, ,c" gives a, b and c.
        item.erase(0, item.find_first_not_of(' '));
        while (!item.empty() && item.back() == ' ')
            item.pop_back();
        if (!item.empty()) out.push_back(item);
    }
    return out;
}

// Fails when no base has an index.theme. theme.bases may already be filled by then, so a caller
// must discard the theme on false.
bool LoadTheme(const std::string& name, Theme& theme) {
    std::string index;
    for (const std::string& b : IconBases()) {
        if (!IsDirectory(b + "/" + name)) continue;
        theme.bases.push_back(b + "/" + name);
        if (index.empty() && FileExists(b + "/" + name + "/index.theme"))
            index = b + "/" + name + "/index.theme";
    }
    if (index.empty()) return false;
    auto all = ReadKeyFile(index, kMaxKeyFile);
    auto& head = all["Icon Theme"];
    theme.inherits = SplitList(head["Inherits"]);
    for (const std::string& d : SplitList(head["Directories"])) {
        auto& g = all[d];
        ThemeDir td;
        td.name = d;
        td.size = std::atoi(g["Size"].c_str());
        td.scale = g.count("Scale") ? std::atoi(g["Scale"].c_str()) : 1;
        if (g.count("Type")) td.type = g["Type"];
        td.minSize = g.count("MinSize") ? std::atoi(g["MinSize"].c_str()) : td.size;
        td.maxSize = g.count("MaxSize") ? std::atoi(g["MaxSize"].c_str()) : td.size;
        if (g.count("Threshold")) td.threshold = std::atoi(g["Threshold"].c_str());
        // A missing or malformed Size reads as 0, and so does a directory listed without a section
        // of its own; both are dropped. Directories for scaled displays are left out as well,
        // since sizes here are plain pixels.
        if (td.size > 0 && td.scale == 1) theme.dirs.push_back(td);
    }
    return true;
}

std::vector<Theme> ThemeChain() {
    std::string first =
        ReadKeyFile(ConfigHome() + "/gtk-3.0/settings.ini", kMaxKeyFile)["Settings"]["gtk-icon-theme-name"];
    std::vector<std::string> pending{first.empty() ? std::string("Adwaita") : first};
    std::vector<std::string> seen;
    std::vector<Theme> chain;
    // The limit counts loaded themes only; hicolor may still be added after it as the seventeenth.
    while (!pending.empty() && chain.size() < 16) {
        std::string name = pending.front();
        pending.erase(pending.begin());
        // Names are remembered even when their theme fails to load. This ends loops between themes
        // that inherit each other and keeps a shared parent from being loaded twice.
        if (std::find(seen.begin(), seen.end(), name) != seen.end() || name.find('/') != std::string::npos)
            continue;
        seen.push_back(name);
        Theme t;
        if (!LoadTheme(name, t)) continue;
        // Parents go to the front, so a theme's own ancestors come before its siblings. If A
        // inherits B and C, and B inherits D, the chain is A, B, D, C.
        pending.insert(pending.begin(), t.inherits.begin(), t.inherits.end());
        chain.push_back(std::move(t));
    }
    // The icon theme specification makes hicolor the last resort of all themes, so it is added
    // even when none of them names it.
    if (std::find(seen.begin(), seen.end(), "hicolor") == seen.end()) {
        Theme t;
        if (LoadTheme("hicolor", t)) chain.push_back(std::move(t));
    }
    return chain;
}

// Returns 0 for a fit, else how many pixels the size is off. With Size 24, threshold 2 and no
// MinSize or MaxSize, 22 to 26 give 0, while 16 and 32 both give 8.
int SizeDistance(const ThemeDir& d, int size) {
    if (d.type == "Fixed") return std::abs(d.size - size);
    if (d.type == "Scalable")
        return size < d.minSize ? d.minSize - size : size > d.maxSize ? size - d.maxSize : 0;
    return size < d.size - d.threshold   ? d.minSize - size
           : size > d.size + d.threshold ? size - d.maxSize
                                         : 0;
}

// The PNG file of an icon name at a size, or empty.
std::string FindIconFile(const std::vector<Theme>& chain, const std::string& name, int size) {
    // A slash would let the name lead out of the theme's directories.
    if (name.empty() || name.find('/') != std::string::npos) return {};
    for (const Theme& t : chain) {
        std::string best;
        int bestDistance = 1 << 30;
        for (const ThemeDir& d : t.dirs)
            for (const std::string& base : t.bases) {
                std::string file = base + "/" + d.name + "/" + name + ".png";
                int distance = SizeDistance(d, size);
                // The distance is checked first, so the disk is asked only about files that would
                // improve the result. On a tie the earlier directory stays.
                if (distance < bestDistance && FileExists(file)) {
                    best = file;
                    bestDistance = distance;
                }
            }
        // The first theme that has the name wins, even if a later one has it in a better size.
        if (!best.empty()) return best;
    }
    // The pixmaps directories say nothing about size, so they come after all the themes and
    // LoadPng scales whatever is there.
    for (const std::string& d : DataDirs())
        if (FileExists(d + "/pixmaps/" + name + ".png")) return d + "/pixmaps/" + name + ".png";
    return {};
}

// --- Pixels -------------------------------------------------------------------------------

bool LoadPng(const std::string& file, int size, Pixels& out) {
    const UnicodeString w = rtl::Utf8ToUtf16(file);
    GpBitmap* bitmap = nullptr;
    if (GdipCreateBitmapFromFile(w.c_str(), &bitmap) != Ok || !bitmap) return false;
    UINT width = 0, height = 0;
    GdipGetImageWidth(bitmap, &width);
    GdipGetImageHeight(bitmap, &height);
    bool ok = false;
    // A picture over 1024 pixels on a side is refused, which bounds the work of the filter; the
    // caller then draws a built-in icon.
    if (width > 0 && height > 0 && width <= 1024 && height <= 1024) {
        GpRect rect{0, 0, INT(width), INT(height)};
        BitmapData data;
        if (GdipBitmapLockBits(bitmap, &rect, ImageLockModeRead, PixelFormat32bppARGB, &data) == Ok) {
            // Box filter in premultiplied space, so transparent pixels do not bleed their colour.
            out.assign(std::size_t(size) * std::size_t(size), 0);
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x) {
                    // The source columns of one target pixel, x1 excluded: from 48 to 16 pixels, x
                    // = 1 covers columns 3 to 5. When enlarging from 16 to 32, x = 0 would give an
                    // empty span, and max widens it to one column. Width and height scale
                    // separately, so a picture that isn't square is stretched.
                    const UINT x0 = UINT(x) * width / UINT(size),
                               x1 = std::max(x0 + 1, UINT(x + 1) * width / UINT(size));
                    const UINT y0 = UINT(y) * height / UINT(size),
                               y1 = std::max(y0 + 1, UINT(y + 1) * height / UINT(size));
                    double sum[4] = {0, 0, 0, 0};
                    for (UINT sy = y0; sy < y1; ++sy) {
                        // Stride counts bytes and can be negative in GDI+, so the row is found
                        // with signed arithmetic on a byte pointer before the cast to pixels.
                        auto row = reinterpret_cast<const std::uint32_t*>(
                            static_cast<const BYTE*>(data.Scan0) + std::ptrdiff_t(sy) * data.Stride);
                        for (UINT sx = x0; sx < x1; ++sx) {
                            std::uint32_t p = row[sx];
                            double a = double(p >> 24);
                            sum[3] += a;
                            for (int c = 0; c < 3; ++c)
                                sum[c] += double(p >> (8 * c) & 0xFF) * a;
                        }
                    }
                    const double n = double((x1 - x0) * (y1 - y0));
                    const double a = sum[3] / n;
                    // Alpha is averaged over all source pixels, colour only by its weight: one
                    // opaque red and one transparent pixel give alpha 128 and still full red.
                    // Without any alpha the pixel stays 0, which also avoids dividing by zero.
                    std::uint32_t px = std::uint32_t(a + 0.5) << 24;
                    if (sum[3] > 0)
                        for (int c = 0; c < 3; ++c)
                            px |= std::uint32_t(std::min(255.0, sum[c] / sum[3] + 0.5)) << (8 * c);
                    out[std::size_t(y) * std::size_t(size) + std::size_t(x)] = px;
                }
            GdipBitmapUnlockBits(bitmap, &data);
            ok = true;
        }
    }
    GdipDisposeImage(bitmap);
    return ok;
}

// The built-in set: flat shapes drawn at any size.
Pixels BuiltIn(const std::string& key, int size) {
    Pixels p(std::size_t(size) * std::size_t(size), 0);
    // Coordinates are fractions of the side, rounded down, with the far edge excluded. At size 16
    // the folder's body, 0.06 to 0.94, covers columns 0 to 14. Later calls paint over earlier
    // ones, so outlines must be drawn before what lies inside them.
    auto fill = [&](double x0, double y0, double x1, double y1, std::uint32_t colour) {
        for (int y = int(y0 * size); y < int(y1 * size); ++y)
            for (int x = int(x0 * size); x < int(x1 * size); ++x)
                if (x >= 0 && y >= 0 && x < size && y < size)
                    p[std::size_t(y) * std::size_t(size) + std::size_t(x)] = colour;
    };
    if (key == "folder") {
        fill(0.06, 0.19, 0.44, 0.31, 0xFFC8A040);
        fill(0.06, 0.31, 0.94, 0.88, 0xFFE8C060);
    } else if (key == "drive" || key == "computer") {
        fill(0.06, key == "drive" ? 0.38 : 0.13, 0.94, key == "drive" ? 0.75 : 0.69, 0xFF606870);
        fill(0.13, key == "drive" ? 0.44 : 0.19, 0.88, key == "drive" ? 0.69 : 0.63, 0xFFA0A8B0);
        if (key == "computer") fill(0.31, 0.75, 0.69, 0.88, 0xFF606870);
    } else {
        fill(0.19, 0.06, 0.81, 0.94, 0xFF808080);
        fill(0.25, 0.13, 0.75, 0.88, 0xFFFFFFFF);
        for (double y = 0.31; y < 0.8; y += 0.19)
            fill(0.31, y, 0.69, y + 0.06, 0xFFB0B0B0);
    }
    return p;
}

// Chooses one of the four shapes BuiltIn can draw. rfind with position 0 tests for a prefix, so
// "user-home" becomes a folder, while unknown and empty names become a document.
std::string BuiltInKey(const std::string& name) {
    if (name.rfind("folder", 0) == 0 || name.rfind("user-", 0) == 0 || name == "inode-directory")
        return "folder";
    if (name.rfind("drive-", 0) == 0) return "drive";
    if (name == "computer") return "computer";
    return "document";
}

HICON MakeIcon(const Pixels& px, int size) {
    BITMAPINFO bmi{};
    bmi.bmiHeader.biWidth = size;
    // A negative height makes the bitmap top-down, in the same row order as Pixels. Rows of 32-bit
    // pixels have no padding, so one memcpy fills it; px must hold size * size pixels.
    bmi.bmiHeader.biHeight = -size;
    bmi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!dib || !bits) return nullptr;
    std::memcpy(bits, px.data(), px.size() * 4);
    ICONINFO info;
    info.hbmColor = dib;
    HICON icon = CreateIconIndirect(&info);
    // CreateIconIndirect copies the bitmap, so ours is released whether or not an icon was made.
    DeleteObject(dib);
    return icon;
}

// lock guards the other fields; IconIndex holds it while it checks the environment, rebuilds the
// chain and looks up names.
struct IconSource {
    std::mutex lock;
    std::vector<Theme> chain;
    // The environment the chain was found in: another one (a test's) finds it anew.
    std::string environment;
    bool loaded = false;
    // Misses are stored too, so a name without a picture costs the search through all directories
    // once per size and not at each request.
    std::map<std::pair<std::string, int>, std::string> files; // name, size -> file ("" none)
};

IconSource& Source() {
    static IconSource* s = new IconSource;
    return *s;
}

// A system image list and the index of each picture file in it.
struct SystemImages {
    HIMAGELIST list = nullptr;
    int size = 16;
    // Held from the lookup in byKey to the insertion, so two threads asking for the same picture
    // can't add it twice.
    std::mutex lock;
    std::map<std::string, int> byKey;
};

// Both lists are made together at the first call and not destroyed here, because callers of
// SHGetFileInfoW receive the raw handle. Slot 0 is the large list, slot 1 the small one.
SystemImages& SystemList(bool small) {
    static SystemImages* lists[2] = {[] {
                                         auto* l = new SystemImages;
                                         l->size = 32;
                                         l->list = ImageList_Create(32, 32, ILC_COLOR32 | ILC_MASK, 64, 64);
                                         comctl::KeepImageList(l->list);
                                         return l;
                                     }(),
                                     [] {
                                         auto* l = new SystemImages;
                                         l->size = 16;
                                         l->list = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 64, 64);
                                         comctl::KeepImageList(l->list);
                                         return l;
                                     }()};
    return *lists[small ? 1 : 0];
}

// The index in the list of the first of the names the theme has, else of the built-in icon.
int IconIndex(SystemImages& list, const std::vector<std::string>& names) {
    std::string file;
    {
        // This block ends before list.lock is taken, so the two locks are not held together and no
        // picture is loaded under this one.
        IconSource& s = Source();
        std::lock_guard<std::mutex> g(s.lock);
        std::string environment;
        // These variables decide where settings and themes are found. The newline after each value
        // keeps "a" and "bc" distinct from "ab" and "c".
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS"}) {
            const char* v = std::getenv(name);
            environment += (v ? v : "") + std::string("\n");
        }
        // Cached files and misses belong to the old chain, so they must go with it. Only the
        // environment is compared: a theme chosen later in settings.ini is not picked up while the
        // variables stay the same.
        if (!s.loaded || environment != s.environment) {
            s.chain = ThemeChain();
            s.files.clear();
            s.environment = environment;
            s.loaded = true;
        }
        // One name is searched through the whole chain before the next is tried, so a specific
        // icon in an inherited theme beats a generic one in the user's own theme.
        for (const std::string& n : names) {
            auto key = std::make_pair(n, list.size);
            auto it = s.files.find(key);
            if (it == s.files.end()) it = s.files.emplace(key, FindIconFile(s.chain, n, list.size)).first;
            if (!it->second.empty()) {
                file = it->second;
                break;
            }
        }
    }
    // The prefix keeps the drawn icons apart from file paths in byKey. All names that map to the
    // same shape share one entry.
    const std::string key =
        file.empty() ? "builtin:" + BuiltInKey(names.empty() ? std::string() : names[0]) : file;
    std::lock_guard<std::mutex> g(list.lock);
    if (auto it = list.byKey.find(key); it != list.byKey.end()) return it->second;
    Pixels px;
    // When a file was found but can't be loaded, the drawn icon is stored under the file's key, so
    // loading isn't tried again. substr(8) removes "builtin:".
    if (file.empty() || !LoadPng(file, list.size, px))
        px = BuiltIn(key.rfind("builtin:", 0) == 0 ? key.substr(8) : BuiltInKey(names[0]), list.size);
    HICON icon = MakeIcon(px, list.size);
    if (!icon) return -1;
    const int index = ImageList_AddIcon(list.list, icon);
    // The image list keeps its own copy of the picture, so the icon is no longer needed.
    DestroyIcon(icon);
    // A failed addition is not remembered, so the next request tries again.
    if (index >= 0) list.byKey[key] = index;
    return index;
}

// The icon name of a folder: places and the user folders have their own.
std::string FolderIconName(const std::string& path) {
    std::string icon = PlaceIconName(path);
    return icon.empty() ? "folder" : icon;
}

} // namespace

} // namespace shell

DWORD_PTR SHGetFileInfoW(LPCWSTR path, DWORD fileAttributes, SHFILEINFOW* info, UINT infoSize, UINT flags) {
    // info may be null, for a caller that wants only the image list or a check that the path
    // exists.
    if (!path || (info && infoSize < sizeof(SHFILEINFOW))) return 0;
    std::string p, displayName;
    bool folder = false;
    std::vector<std::string> names;
    if (flags & SHGFI_PIDL) {
        // With SHGFI_PIDL the path argument is really a pointer to an item list, read as starting
        // at the root.
        auto list = reinterpret_cast<LPCITEMIDLIST>(path);
        std::vector<shell::Item> items;
        if (!shell::ReadItems(list, items)) return 0;
        // The empty list is the root, which has no path of its own. Filling names here also skips
        // the general case further down.
        if (items.empty()) {
            names = {shell::kRootIcon};
            displayName = shell::kRootName;
        } else if (!shell::PathOfIdList(list, p)) {
            return 0;
        }
        folder = items.empty() || shell::IsDirectory(p);
    } else {
        p = win::NativePath(path);
        // With this flag the type comes from the caller's attributes and the path is not checked,
        // so the icon for "x.png" can be had without such a file.
        if (flags & SHGFI_USEFILEATTRIBUTES) {
            folder = (fileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        } else {
            struct stat st;
            if (::stat(p.c_str(), &st) != 0) return 0;
            folder = S_ISDIR(st.st_mode);
        }
    }
    // A folder's own icon name is followed by plain "folder", for themes that lack the special
    // one.
    if (names.empty()) {
        names =
            folder ? std::vector<std::string>{shell::FolderIconName(p), "folder"} : shell::FileIconNames(p);
        displayName = shell::BaseName(p);
    }
    shell::SystemImages& list = shell::SystemList((flags & SHGFI_SMALLICON) != 0);
    // Without an icon flag the index stays 0 and no theme is searched, which keeps requests for
    // just the display name cheap.
    const int index = (flags & (SHGFI_SYSICONINDEX | SHGFI_ICON)) ? shell::IconIndex(list, names) : 0;
    if (index < 0) return 0;
    if (info) {
        info->iIcon = index;
        // The caller owns this icon and has to destroy it; the shared list is not affected.
        info->hIcon = (flags & SHGFI_ICON) ? ImageList_GetIcon(list.list, index, 0) : nullptr;
        if (flags & SHGFI_DISPLAYNAME) {
            // Cut to MAX_PATH - 1 units, which leaves room for the terminating null that the copy
            // includes.
            const UnicodeString w = rtl::Utf8ToUtf16(displayName).substr(0, MAX_PATH - 1);
            std::memcpy(info->szDisplayName, w.c_str(), (w.size() + 1) * sizeof(WideChar));
        }
    }
    // The handle is that of the shared list, so the caller must not destroy it. Other requests get
    // 1 for success, against 0 for each failure above.
    return (flags & SHGFI_SYSICONINDEX) ? reinterpret_cast<DWORD_PTR>(list.list) : 1;
}
