/*
 * Makes the player the desktop's handler for its file types by writing freedesktop files in the
 * user's data and config folders: a desktop entry, a MIME package, icons, the defaults in
 * mimeapps.list and an autostart entry. One table of file types feeds all of it, and a loadable
 * icon library decides which of those types get registered. Defaults that are taken over are first
 * noted in a backup file, so that giving a type up restores the user's former choice. Registration
 * has to come before the defaults that name it, and it is undone in the reverse order. The
 * command-line switch at the end drives the same steps without the settings window.
 */
#include "player/shell/ZOLVFileAssociations.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/Resources.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/AtomicFile.h"
#include "platform/win/CommandLine.h"
#include "platform/win/Modules.h"
#include "platform/win/Process.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.INI.h"
#include "runtime/foundation/VUX.Shell.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "runtime/foundation/VUX.XML.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/core/ZOLV.Core.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

// The setting as the user's configuration has it. FileTypeIconsLibrary compares it with what is
// loaded on each call, so a new value takes effect at the next use, with no explicit reload.
UnicodeString IconsLibrary = u"zolv_icons.so";

namespace {

// Part of the names of both the MIME package and the backup of the defaults. With another value,
// files written under the present one would no longer be found, restored from or deleted.
constexpr const char16_t* kMimePrefix = u"ZOLV3";
// Marks a desktop entry as written by a registration. DesktopEntryText writes it with the value 3
// and IsRegistered accepts no other value, so the two must change together.
constexpr const char* kVersionKey = "X-ZOLV3-Version";
constexpr const char* kDefaultsGroup = "[Default Applications]";
// Group names are kept with their brackets, because TKeyFileLines compares them with the whole
// header line.
constexpr const char* kBackupGroup = "[Previous Defaults]";
// How long a cache tool of the desktop may take before it is left to finish alone.
constexpr DWORD kToolTimeoutMs = 30000;

// Types of our own (no MIME type of the desktop's database has these extensions) and globs we
// add to the desktop's types for extensions its database does not know.
constexpr const char16_t* kPlaylistMime = u"audio/x-zolv3-playlist";
constexpr const char16_t* kSkinMime = u"application/x-zolv3-skin";
struct TMimeGlob {
    const char16_t* MimeType;
    const char16_t* Glob;
    bool Own; // a type of ours: it gets a comment and our icon
};
// Rows with the same MIME type end up in one element of the package and must agree on Own, as the
// last of them decides. A type marked as own also needs a file type that lists it first in
// MakeFileTypes, or OwnTypeOf finds nothing and the type gets neither comment nor icon.
const TMimeGlob kMimeGlobs[] = {
    {u"application/x-cda", u"*.cda", true}, {u"audio/flac", u"*.fla", false},
    {u"audio/x-ape", u"*.mac", false},      {u"audio/mpeg", u"*.mp1", false},
    {u"audio/x-optimfrog", u"*.ofr", true}, {u"audio/x-optimfrog", u"*.ofs", true},
    {u"audio/midi", u"*.rmi", false},       {u"audio/x-tak", u"*.tak", true},
    {u"audio/x-mod", u"*.umx", false},      {kPlaylistMime, u"*.zolvpl", true},
    {kSkinMime, u"*.tuz2", true},           {kSkinMime, u"*.tuz3", true},
};

// Builds the table behind FileTypes(). The order of the rows matters: ApplyAssociations matches
// its check marks to them by index, and OwnTypeOf takes the first row that fits. Extensions must
// start with a dot, which the name helpers cut off.
std::vector<TZOLVFileTypeInfo> MakeFileTypes() {
    struct Row {
        const char16_t* Ext;
        Byte Kind;
        const char16_t* Description;
        std::vector<UnicodeString> Mime;
    };
    // Several extensions may share a MIME type, as .MP1, .MP3 and .MPGA share audio/mpeg. The
    // desktop keeps its defaults by MIME type, so such extensions can only be associated together.
    const Row rows[] = {
        {u".AAC", ftkAudio, u"Advanced Audio Codec", {u"audio/aac"}},
        {u".AC3", ftkAudio, u"Dolby Digital AC-3", {u"audio/ac3"}},
        {u".APE", ftkAudio, u"Monkey's Audio", {u"audio/x-ape"}},
        {u".CDA", ftkAudio, u"Compact Disk Digital Audio", {u"application/x-cda"}},
        {u".FLA", ftkAudio, u"Free Lossless Audio", {u"audio/flac"}},
        {u".FLAC", ftkAudio, u"Free Lossless Audio", {u"audio/flac"}},
        {u".IT", ftkAudio, u"Impulse Tracker Module", {u"audio/x-it"}},
        {u".KAR", ftkAudio, u"MIDI Audio", {u"audio/midi"}},
        {u".M4A", ftkAudio, u"Apple Lossless Audio Codec", {u"audio/mp4"}},
        {u".M4B", ftkAudio, u"Apple Lossless Audio Codec", {u"audio/x-m4b"}},
        {u".MAC", ftkAudio, u"Monkey's Audio", {u"audio/x-ape"}},
        {u".MID", ftkAudio, u"MIDI Audio", {u"audio/midi"}},
        {u".MIDI", ftkAudio, u"MIDI Audio", {u"audio/midi"}},
        {u".MO3", ftkAudio, u"Compressed Tracker Module", {u"audio/x-mo3"}},
        {u".MOD", ftkAudio, u"Tracker Module", {u"audio/x-mod"}},
        {u".MP+", ftkAudio, u"MusePack Audio", {u"audio/x-musepack"}},
        {u".MP1", ftkAudio, u"MPEG Layer 1", {u"audio/mpeg"}},
        {u".MP2", ftkAudio, u"MPEG Layer 2", {u"audio/mp2"}},
        {u".MP3", ftkAudio, u"MPEG Layer 3", {u"audio/mpeg"}},
        {u".MPGA", ftkAudio, u"MPEG Layer 3", {u"audio/mpeg"}},
        {u".MPC", ftkAudio, u"MusePack Audio", {u"audio/x-musepack"}},
        {u".MTM", ftkAudio, u"Tracker Module", {u"audio/x-mod"}},
        {u".OFR", ftkAudio, u"OptimFROG", {u"audio/x-optimfrog"}},
        {u".OFS", ftkAudio, u"OptimFROG", {u"audio/x-optimfrog"}},
        {u".OGA", ftkAudio, u"Ogg Vorbis Audio", {u"audio/ogg", u"audio/x-vorbis+ogg"}},
        {u".OGG", ftkAudio, u"Ogg Vorbis Audio", {u"audio/ogg", u"audio/x-vorbis+ogg"}},
        {u".OPUS", ftkAudio, u"Opus Audio", {u"audio/x-opus+ogg"}},
        {u".RMI", ftkAudio, u"MIDI Audio", {u"audio/midi"}},
        {u".S3M", ftkAudio, u"Scream Tracker 3 Module", {u"audio/x-s3m"}},
        {u".SPX", ftkAudio, u"Speex", {u"audio/x-speex+ogg"}},
        {u".TAK", ftkAudio, u"Tom's lossless Audio Kompressor", {u"audio/x-tak"}},
        {u".TTA", ftkAudio, u"The True Audio", {u"audio/x-tta"}},
        {u".UMX", ftkAudio, u"Unreal Music File", {u"audio/x-mod"}},
        {u".WAV", ftkAudio, u"Windows WAVE", {u"audio/x-wav"}},
        {u".WMA", ftkAudio, u"Windows Media Audio", {u"audio/x-ms-wma"}},
        {u".WV", ftkAudio, u"WavPack", {u"audio/x-wavpack"}},
        {u".XM", ftkAudio, u"Fast Tracker Module", {u"audio/x-xm"}},
        {u".ASX", ftkPlaylist, u"Advanced Streaming Index", {u"audio/x-ms-asx"}},
        {u".ZOLVPL", ftkPlaylist, u"ZOLV3 Playlist", {kPlaylistMime}},
        {u".CUE", ftkPlaylist, u"CUE Sheet", {u"application/x-cue"}},
        {u".M3U", ftkPlaylist, u"M3U Playlist", {u"audio/x-mpegurl"}},
        {u".M3U8",
         ftkPlaylist,
         u"M3U (Unicoded) Playlist",
         {u"audio/x-mpegurl", u"application/vnd.apple.mpegurl"}},
        {u".PLS", ftkPlaylist, u"PLS Playlist", {u"audio/x-scpls"}},
        {u".WAX", ftkPlaylist, u"WMP Playlist", {u"audio/x-ms-asx"}},
        {u".XSPF", ftkPlaylist, u"XML Shareable Playlist Format", {u"application/xspf+xml"}},
        {u".TUZ2", ftkSkin, u"Skin Package v2", {kSkinMime}},
        {u".TUZ3", ftkSkin, u"Skin Package v3", {kSkinMime}},
    };
    std::vector<TZOLVFileTypeInfo> types;
    for (const Row& r : rows)
        types.push_back({r.Ext, r.Kind, r.Description, r.Mime});
    return types;
}

// ---- Small file helpers ----

std::string Utf8(const UnicodeString& s) {
    return rtl::Utf16ToUtf8(s);
}

// The folder from the environment variable, or else the given path below HOME. With HOME unset
// too, the result is homeRelative by itself, for instance /.config.
UnicodeString EnvFolder(const char* name, const char* homeRelative) {
    const char* value = std::getenv(name);
    // The base-directory rules: a relative value is invalid and ignored.
    if (value && value[0] == '/') return rtl::Utf8ToUtf16(value);
    const char* home = std::getenv("HOME");
    return rtl::Utf8ToUtf16(home ? home : "") + rtl::Utf8ToUtf16(homeRelative);
}

// Fails only when the file cannot be opened, and then leaves bytes as they were. An empty file
// counts as read: inserting its empty buffer sets a fail bit on the string stream, which does not
// matter here.
bool ReadWholeFile(const UnicodeString& path, std::string& bytes) {
    std::ifstream in(Utf8(path), std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    bytes = s.str();
    return true;
}

// Creates the folder first, since a new user may have none of these yet. The result tells whether
// the replacement worked; TDefaults::Save relies on it before it touches the backup.
bool WriteWholeFile(const UnicodeString& path, const std::string& bytes) {
    WideMakePath(WideExtractFileDir(path));
    return win::AtomicReplaceFile(path, bytes) != 0;
}

// Runs a desktop tool with its arguments (never through a shell) and waits for it within the
// time-out; a missing tool is skipped, as the desktop may not have it.
void RunDesktopTool(const std::vector<UnicodeString>& argv) {
    win::ProcessStartInfo info;
    info.commandLine = win::JoinCommandLine(argv);
    info.hidden = true;
    // The output is collected and dropped, so that the tool's messages do not mix with the
    // player's own output.
    info.captureStdout = true;
    info.captureStderr = true;
    std::shared_ptr<win::Process> process = win::Process::Start(info);
    if (!process) return;
    std::string out, err;
    process->Communicate({}, &out, &err, kToolTimeoutMs, 1 << 16);
}

// A key file (desktop entries, mimeapps.list) kept as its lines, so that editing one key leaves
// the rest of the file as it was.
class TKeyFileLines {
public:
    // Splits the text at line feeds and drops a carriage return before them. A final line feed
    // adds no empty line, while blank lines inside are kept: "a\r\n\nb" becomes "a", "" and "b".
    void Parse(const std::string& text) {
        lines_.clear();
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines_.push_back(line);
            start = end + 1;
        }
    }
    bool Load(const UnicodeString& path) {
        std::string text;
        if (!ReadWholeFile(path, text)) {
            // A file that cannot be read leaves no lines of an earlier one behind. Lookups then
            // find nothing, and Set builds the file from scratch.
            lines_.clear();
            return false;
        }
        Parse(text);
        return true;
    }
    // Ends each line with a single line feed, so a file with CRLF line ends, or without a final
    // line end, comes back normalized.
    std::string Text() const {
        std::string text;
        for (const std::string& line : lines_)
            text += line + "\n";
        return text;
    }
    bool Get(const std::string& group, const std::string& key, std::string& value) const {
        const std::ptrdiff_t i = Find(group, key);
        if (i < 0) return false;
        const std::string& line = lines_[std::size_t(i)];
        // The cut is at the first equals sign, so a value may hold more of them: "k = a=b" gives
        // "a=b". Find has already made sure that the line has one.
        value = Trim(line.substr(line.find('=') + 1));
        return true;
    }
    // Replaces the key's line in place, or adds the key to its group, which is created at the end
    // of the file when it is missing.
    void Set(const std::string& group, const std::string& key, const std::string& value) {
        const std::ptrdiff_t i = Find(group, key);
        if (i >= 0) {
            lines_[std::size_t(i)] = key + "=" + value;
            return;
        }
        std::ptrdiff_t end = GroupEnd(group);
        if (end < 0) {
            // Sets a new group off from the text before it with one blank line, unless there is
            // one already or the file is empty.
            if (!lines_.empty() && !lines_.back().empty()) lines_.push_back(std::string());
            lines_.push_back(group);
            // The header was just appended, so the key goes right behind it, at the end of the
            // list.
            end = std::ptrdiff_t(lines_.size());
        }
        lines_.insert(lines_.begin() + end, key + "=" + value);
    }
    // Takes out the first matching line and nothing else: the group's header stays even when its
    // last key goes. False means that the key was not there.
    bool Remove(const std::string& group, const std::string& key) {
        const std::ptrdiff_t i = Find(group, key);
        if (i < 0) return false;
        lines_.erase(lines_.begin() + i);
        return true;
    }
    std::vector<std::string>& Lines() { return lines_; }

private:
    static std::string Trim(const std::string& s) {
        const std::size_t a = s.find_first_not_of(" \t");
        // A string of blanks alone needs this way out, because substr throws when it is given npos
        // as the start.
        if (a == std::string::npos) return std::string();
        return s.substr(a, s.find_last_not_of(" \t") - a + 1);
    }
    static bool IsGroup(const std::string& line) { return !line.empty() && line[0] == '['; }
    // The index of the key's line within the group, -1 when it has none.
    std::ptrdiff_t Find(const std::string& group, const std::string& key) const {
        // Lines before the first header belong to no group and never match.
        bool inGroup = false;
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            const std::string& line = lines_[i];
            if (IsGroup(line)) {
                // A group that appears twice in the file is searched in both places, and the first
                // line with the key wins.
                inGroup = Trim(line) == group;
                continue;
            }
            if (!inGroup || line.empty() || line[0] == '#') continue;
            const std::size_t eq = line.find('=');
            if (eq != std::string::npos && Trim(line.substr(0, eq)) == key) return std::ptrdiff_t(i);
        }
        return -1;
    }
    // Where a new key of the group goes: after its last key line; -1 without the group.
    std::ptrdiff_t GroupEnd(const std::string& group) const {
        // Blank lines at the end of the group are left behind the new key. For the lines "[G]",
        // "a=1", "", "[H]" the result for [G] is 2, which puts the key right after "a=1" and keeps
        // the gap before [H]. Comment lines count as part of the group.
        std::ptrdiff_t end = -1;
        bool inGroup = false;
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            const std::string& line = lines_[i];
            if (IsGroup(line)) {
                inGroup = Trim(line) == group;
                if (inGroup) end = std::ptrdiff_t(i) + 1;
                continue;
            }
            if (inGroup && !line.empty()) end = std::ptrdiff_t(i) + 1;
        }
        return end;
    }

    std::vector<std::string> lines_;
};

// A default may be a list in order of preference, and its first entry is the one that counts here:
// "a.desktop;b.desktop;" gives "a.desktop". Without a semicolon the whole string is returned, as
// substr takes npos for the rest.
std::string FirstEntry(const std::string& list) {
    const std::size_t semicolon = list.find(';');
    return list.substr(0, semicolon);
}

// ---- Desktop entry values ----

std::string EscapeValue(const std::string& s) {
    // The escapes that a key file asks for in string values. They keep a line feed in a path from
    // ending the line early; AutostartEntryStartsUs undoes them when it reads an entry back.
    std::string out;
    for (char c : s) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

UnicodeString IconsFolder() {
    return ConfigGetPath(ZOLV_PATH_ICONS);
}

// ---- Registration pieces ----

// Below a data folder: the user's $XDG_DATA_HOME, or a package's share folder.
UnicodeString MimeIconFileName(const UnicodeString& dataDir, const UnicodeString& iconName) {
    // Both the writing and the removal of icons build their paths here, so that what was written
    // is found again.
    return dataDir + u"/icons/hicolor/32x32/mimetypes/" + iconName + u".png";
}

UnicodeString AppIconFileName(const UnicodeString& dataDir) {
    return dataDir + u"/icons/hicolor/scalable/apps/ZOLV3.svg";
}

// The file type of each own MIME type whose icon it shows (the first in table order).
const TZOLVFileTypeInfo* OwnTypeOf(const UnicodeString& mimeType) {
    // Compares only the first MIME type of each row. For the skin type it gives .TUZ2, which
    // stands before .TUZ3. The pointer leads into the table of FileTypes(), which lives until the
    // program ends; null means that no row fits.
    for (const TZOLVFileTypeInfo& type : FileTypes())
        if (type.MimeTypes.front() == mimeType) return &type;
    return nullptr;
}

std::string XmlText(const UnicodeString& s) {
    return TVUXXMLHelper::EncodeValue(Utf8(s));
}

} // namespace

// Our MIME package: the own types with comment and icon, the extra globs of the desktop's types.
std::string zolvshell::MimePackageText() {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
    // Each MIME type once, in the order of its first row, so that a type with several globs gets a
    // single element: audio/x-optimfrog carries both *.ofr and *.ofs.
    std::vector<UnicodeString> order;
    for (const TMimeGlob& g : kMimeGlobs)
        if (std::find(order.begin(), order.end(), UnicodeString(g.MimeType)) == order.end())
            order.push_back(g.MimeType);
    for (const UnicodeString& mime : order) {
        xml += "  <mime-type type=\"" + XmlText(mime) + "\">\n";
        bool own = false;
        for (const TMimeGlob& g : kMimeGlobs)
            if (mime == g.MimeType) own = g.Own;
        const TZOLVFileTypeInfo* type = own ? OwnTypeOf(mime) : nullptr;
        if (type) {
            xml += "    <comment>" + XmlText(type->Description) + "</comment>\n";
            // The icon is named after the first extension of the type, so *.tuz2 and *.tuz3 both
            // show zolv-assocfile-tuz2. WriteDesktopFiles saves the picture under that same name.
            if (TZOLVFileTypeInfoHelper::HasIcon(*type))
                xml += "    <icon name=\"" + XmlText(TZOLVFileTypeInfoHelper::GetIconName(*type)) + "\"/>\n";
        }
        for (const TMimeGlob& g : kMimeGlobs)
            if (mime == g.MimeType) xml += "    <glob pattern=\"" + XmlText(g.Glob) + "\"/>\n";
        xml += "  </mime-type>\n";
    }
    xml += "</mime-info>\n";
    return xml;
}

// The MIME types the registration lists: those of every type the icon library has an icon for.
std::vector<UnicodeString> zolvshell::RegisteredMimeTypes() {
    // Keeps the order of the table and lists a shared type once: .FLA and .FLAC add a single
    // audio/flac. With no icon library loaded no type has an icon, and the list is empty.
    std::vector<UnicodeString> mimes;
    for (const TZOLVFileTypeInfo& type : FileTypes()) {
        if (!TZOLVFileTypeInfoHelper::HasIcon(type)) continue;
        for (const UnicodeString& mime : type.MimeTypes)
            if (std::find(mimes.begin(), mimes.end(), mime) != mimes.end())
                continue;
            else
                mimes.push_back(mime);
    }
    return mimes;
}

// Writes everything below dataDir that a data folder holds for the player. It leaves the desktop's
// caches alone; those are up to the caller. A file that cannot be written does not stop the ones
// after it.
void zolvshell::WriteDesktopFiles(const UnicodeString& dataDir, bool registration) {
    const std::vector<UnicodeString> mimes = RegisteredMimeTypes();
    WriteWholeFile(dataDir + u"/applications/" + TZOLVFileAssociationHelper::DesktopId,
                   DesktopEntryText(&mimes, registration));
    rtl::ResourceData icon;
    if (rtl::FindResourceData(rtl::MainInstance(), u"ZOLV3-ICON", u"DATA", icon))
        WriteWholeFile(AppIconFileName(dataDir),
                       std::string(reinterpret_cast<const char*>(icon.data), icon.size));
    // The pictures of our own types (the desktop's types keep the icons of the user's theme).
    std::set<UnicodeString> written;
    for (const TMimeGlob& g : kMimeGlobs) {
        const TZOLVFileTypeInfo* type = g.Own ? OwnTypeOf(g.MimeType) : nullptr;
        // A type is noted as written only once its row was found, and further globs of it are then
        // passed over.
        if (!type || !written.insert(g.MimeType).second) continue;
        TZOLVFileTypeIconsLibraryItem item;
        // Looks the entry up just as HasIcon does, so the picture belongs to the name that the
        // MIME package gives. An entry may still lack a picture in the library, and then no file
        // is written.
        if (!FileTypeIconsLibrary()->Find(type->Ext, type->Kind, item)) continue;
        const std::string& png = FileTypeIconsLibrary()->IconData(item.ID);
        if (!png.empty())
            WriteWholeFile(MimeIconFileName(dataDir, TZOLVFileTypeInfoHelper::GetIconName(*type)), png);
    }
    // For the user's data folder this is the path that MimePackageFileName returns and
    // RemoveRegistrationFiles deletes; the two must stay the same.
    WriteWholeFile(dataDir + u"/mime/packages/" + kMimePrefix + u".xml", MimePackageText());
}

namespace {

void UpdateMimeDatabase() {
    // The tool takes the mime folder, not its packages subfolder, and compiles the packages into
    // the database that programs read. It must therefore run after the package is written and
    // again after it is deleted.
    RunDesktopTool({u"update-mime-database", zolvshell::DataHome() + u"/mime"});
}

// Deletes files only: the defaults in mimeapps.list stay, which is what lets UpdateRegistration
// use it. Icons are looked for under the names of all file types, more than WriteDesktopFiles
// makes.
void RemoveRegistrationFiles() {
    const UnicodeString dataHome = zolvshell::DataHome();
    WideDeleteFile(zolvshell::DesktopFileName());
    WideDeleteFile(zolvshell::MimePackageFileName());
    WideDeleteFile(AppIconFileName(dataHome));
    for (const TZOLVFileTypeInfo& type : FileTypes())
        WideDeleteFile(MimeIconFileName(dataHome, TZOLVFileTypeInfoHelper::GetIconName(type)));
}

void WriteRegistrationFiles() {
    zolvshell::WriteDesktopFiles(zolvshell::DataHome(), true);
    UpdateMimeDatabase();
}

// ---- Defaults and their backups ----

class TDefaults {
public:
    // Loads both files once and edits them in memory, so that a batch of changes costs one write
    // at Save. A missing file counts as an empty one.
    TDefaults() {
        mimeApps_.Load(zolvshell::MimeAppsFileName());
        backup_.Load(zolvshell::BackupFileName());
    }
    // Looks at the first entry alone. If the player comes second in the user's list, the type is
    // not ours.
    bool IsOurs(const UnicodeString& mime) const {
        std::string value;
        return mimeApps_.Get(kDefaultsGroup, Utf8(mime), value) &&
               FirstEntry(value) == Utf8(TZOLVFileAssociationHelper::DesktopId);
    }
    void Associate(const UnicodeString& mime) {
        // This check protects the backup. A second call would otherwise note our own entry as the
        // previous default, and the user's choice would be lost.
        if (IsOurs(mime)) return;
        const std::string key = Utf8(mime);
        std::string previous;
        // An empty backup value: there was no default of the user's.
        if (!mimeApps_.Get(kDefaultsGroup, key, previous)) previous.clear();
        // The former value is kept whole, with any further entries of its list, so that it can be
        // put back as it was.
        backup_.Set(kBackupGroup, key, previous);
        mimeApps_.Set(kDefaultsGroup, key, Utf8(TZOLVFileAssociationHelper::DesktopId) + ";");
        changed_ = true;
    }
    void Unassociate(const UnicodeString& mime) {
        // If the user has picked another program since, that choice stays. The old backup line
        // then stays too, until the next Associate overwrites it.
        if (!IsOurs(mime)) return;
        const std::string key = Utf8(mime);
        std::string previous;
        // Without a former default the key is removed rather than left empty, which hands the
        // choice back to the desktop.
        if (backup_.Get(kBackupGroup, key, previous) && !previous.empty())
            mimeApps_.Set(kDefaultsGroup, key, previous);
        else
            mimeApps_.Remove(kDefaultsGroup, key);
        backup_.Remove(kBackupGroup, key);
        changed_ = true;
    }
    // The user's defaults first: a backup never outlives what it restores.
    void Save() {
        // Without a change neither file is written, so giving up types that were never ours does
        // not create them.
        if (!changed_) return;
        if (WriteWholeFile(zolvshell::MimeAppsFileName(), mimeApps_.Text()))
            WriteWholeFile(zolvshell::BackupFileName(), backup_.Text());
        changed_ = false;
    }

private:
    TKeyFileLines mimeApps_;
    TKeyFileLines backup_;
    bool changed_ = false;
};

} // namespace

const std::vector<TZOLVFileTypeInfo>& FileTypes() {
    // Built at the first call and never changed after it, so references and pointers into the
    // table stay valid.
    static const std::vector<TZOLVFileTypeInfo> types = MakeFileTypes();
    return types;
}

// ---- Icon library ----

void TZOLVFileTypeIconsLibrary::Clear() {
    // Forgetting the file name as well makes the next FileTypeIconsLibrary call see a difference
    // and try the configured library again.
    fileName_.clear();
    author_.clear();
    name_.clear();
    items_.clear();
    icons_.clear();
}

// Fills the entries from the library's map, or from a built-in table when the library brings none.
// The old entries go first, so a map that fails to parse leaves an empty list, not a stale one.
void TZOLVFileTypeIconsLibrary::LoadMap(const std::string& xml) {
    author_.clear();
    name_.clear();
    items_.clear();
    auto kindOf = [](const UnicodeString& text) -> Byte {
        if (WideSameText(text, u"audio")) return ftkAudio;
        if (WideSameText(text, u"skins")) return ftkSkin;
        if (WideSameText(text, u"playlists")) return ftkPlaylist;
        // An entry with an unknown type text can still be found by its extensions, but never by
        // its kind, because Find leaves ftkOther out there.
        return ftkOther;
    };
    if (!xml.empty()) {
        // A map that cannot be read gives no icons at all.
        TVUXXMLDocument document;
        TVUXXMLNode* root = nullptr;
        try {
            document.LoadFromString(xml);
            root = document.GetNode(0);
        } catch (const Exception&) {
            return;
        }
        if (!root) return;
        for (Integer i = 0; i < root->GetCount(); ++i) {
            TVUXXMLNode* node = root->GetNode(i);
            const UnicodeString name = rtl::Utf8ToUtf16(node->NodeName);
            if (WideSameText(name, u"author")) {
                author_ = node->NodeValue();
            } else if (WideSameText(name, u"name")) {
                name_ = node->NodeValue();
            } else if (WideSameText(name, u"icon")) {
                TZOLVFileTypeIconsLibraryItem item;
                item.Exts = node->Attributes()->GetValue("Exts");
                item.Kind = kindOf(node->Attributes()->GetValue("Type"));
                // An id that is not a number becomes 0, which is itself a valid picture id.
                item.ID = StrToIntDef(node->Attributes()->GetValue("id"), 0);
                items_.push_back(item);
            }
        }
        // A map that was read replaces the built-in table as a whole; the two are never mixed.
        return;
    }
    // Each mask, the last one included, ends with a semicolon, because Find searches for the text
    // "*.ext;".
    const std::pair<Integer, const char16_t*> exts[] = {{0, u"*.wav;"},
                                                        {1, u"*.mp3;"},
                                                        {2, u"*.ogg;"},
                                                        {3, u"*.wma;"},
                                                        {5, u"*.it;*.mo3;*.mod;*.mtm;*.s3m;*.umx;*.xm;"},
                                                        {6, u"*.fla;*.flac;"},
                                                        {7, u"*.mp+;*.mpc;*.mpp;"}};
    for (const auto& [id, list] : exts)
        items_.push_back({list, ftkOther, id});
    // Entries without extensions are the fallbacks by kind. .AAC is in no mask above and gets
    // picture 4, .TUZ2 gets 8 and .CUE gets 9, while .IT has already matched picture 5.
    items_.push_back({UnicodeString(), ftkAudio, 4});
    items_.push_back({UnicodeString(), ftkSkin, 8});
    items_.push_back({UnicodeString(), ftkPlaylist, 9});
}

// Copies the map and the pictures out of the library and unloads it again. False means that it
// could not be opened; a library without a map still counts as loaded and gets the built-in table.
bool TZOLVFileTypeIconsLibrary::LoadFromFile(const UnicodeString& fileName) {
    HMODULE handle = LoadLibraryW(fileName.c_str());
    if (!handle) return false;
    const HINSTANCE module = rtl::ModuleHandleFromDlopen(handle);
    rtl::ResourceData map;
    std::string xml;
    if (module && rtl::FindResourceData(module, u"MAP", u"XML", map))
        xml.assign(reinterpret_cast<const char*>(map.data), map.size);
    LoadMap(xml);
    icons_.clear();
    for (const TZOLVFileTypeIconsLibraryItem& item : items_) {
        rtl::ResourceData picture;
        // Resource ids have 16 bits. Without the range check the cast to Word would wrap, and
        // 65536 would fetch picture 0.
        if (module && item.ID >= 0 && item.ID < 65536 &&
            rtl::FindResourceData(module, rtl::ResourceId(Word(item.ID)), u"PNG", picture))
            icons_[item.ID].assign(reinterpret_cast<const char*>(picture.data), picture.size);
    }
    // Must come after the copying: the resource data lies in the library's own memory and is gone
    // once it is unloaded.
    FreeLibrary(handle);
    fileName_ = fileName;
    return true;
}

bool TZOLVFileTypeIconsLibrary::Find(const UnicodeString& ext, Byte kind,
                                     TZOLVFileTypeIconsLibraryItem& item) const {
    // The star with the dot and the closing semicolon make the search match whole extensions: .MP3
    // becomes "*.mp3;", and .M3U does not match inside "*.m3u8;".
    const UnicodeString mask = u"*" + vuxLowerCase(ext) + u";";
    for (const TZOLVFileTypeIconsLibraryItem& i : items_)
        if (!i.Exts.empty() && vuxLowerCase(i.Exts).find(mask) != UnicodeString::npos) {
            item = i;
            return true;
        }
    // Comes second, so that an entry for the extension beats one for the kind whatever their order
    // in the map. If this fails as well, item is left untouched.
    for (const TZOLVFileTypeIconsLibraryItem& i : items_)
        if (i.Kind == kind && kind != ftkOther) {
            item = i;
            return true;
        }
    return false;
}

// An unknown id gives an empty string instead of an error. The reference is good until the library
// is cleared or loaded anew, so a caller that keeps the picture must copy it.
const std::string& TZOLVFileTypeIconsLibrary::IconData(Integer id) const {
    static const std::string none;
    const auto it = icons_.find(id);
    return it == icons_.end() ? none : it->second;
}

void IconsLibraryConfigLoad(TVUXIniFile* ini) {
    IconsLibrary = ini->ReadString(u"System", u"IconsLibrary", u"zolv_icons.so");
}

void IconsLibraryConfigSave(TVUXIniFile* ini) {
    ini->WriteString(u"System", u"IconsLibrary", IconsLibrary);
}

// The one library of the program, created at the first call and owned here. Its address stays the
// same when the setting changes, but its entries and pictures are replaced.
TZOLVFileTypeIconsLibrary* FileTypeIconsLibrary() {
    static std::unique_ptr<TZOLVFileTypeIconsLibrary> library;
    if (!library) library = std::make_unique<TZOLVFileTypeIconsLibrary>();
    // Only a plain name of the folder: the setting never reaches a library elsewhere.
    const UnicodeString name = WideExtractFileName(IconsLibrary);
    // The name is appended directly, so the folder's path has to end with a separator.
    const UnicodeString fileName = name.empty() ? UnicodeString() : IconsFolder() + name;
    // A library that is missing or fails to load leaves the stored name empty, so the next call
    // tries it again.
    if (fileName != library->FileName()) {
        library->Clear();
        if (!fileName.empty() && WideFileExists(fileName)) library->LoadFromFile(fileName);
    }
    return library.get();
}

std::vector<UnicodeString> IconsLibraryFiles() {
    std::vector<UnicodeString> files;
    std::unique_ptr<TVUXFindFileInfo> info;
    if (WideFindFileFirst(IconsFolder(), u"*.so;", TVUXFindFileObjects{ffoFile}, info)) {
        // The successful first search already holds a file, so it is added before the next one is
        // asked for.
        do
            files.push_back(info->FileName);
        while (WideFindFileNext(info));
    }
    std::sort(files.begin(), files.end(),
              [](const UnicodeString& a, const UnicodeString& b) { return WideLogicalCompare(a, b) < 0; });
    return files;
}

// ---- Names ----

UnicodeString& ZOLVShellExecutableOverride() {
    // A caller may assign through the reference to have another path written into the entries and
    // links. Empty means the running program itself.
    static UnicodeString exe;
    return exe;
}

UnicodeString ZOLVShellExecutable() {
    return ZOLVShellExecutableOverride().empty() ? WideSelfExeName() : ZOLVShellExecutableOverride();
}

UnicodeString TZOLVFileTypeInfoHelper::GetProgID(const TZOLVFileTypeInfo& type) {
    // Cuts off the dot, so .MP3 gives ZOLV.AssocFile.MP3. An empty extension would make substr
    // throw.
    return u"ZOLV.AssocFile." + vuxUpperCase(type.Ext.substr(1));
}

UnicodeString TZOLVFileTypeInfoHelper::GetIconName(const TZOLVFileTypeInfo& type) {
    UnicodeString name = u"zolv-assocfile-" + vuxLowerCase(type.Ext.substr(1));
    // "mp+" is no icon-name character.
    for (WideChar& c : name)
        if (c == u'+') c = u'p';
    return name;
}

bool TZOLVFileTypeInfoHelper::HasIcon(const TZOLVFileTypeInfo& type) {
    TZOLVFileTypeIconsLibraryItem item;
    // Asks for an entry in the map, not for the picture itself, which may be missing.
    return FileTypeIconsLibrary()->Find(type.Ext, type.Kind, item);
}

// ---- Folders ----

namespace zolvshell {

UnicodeString DataHome() {
    return EnvFolder("XDG_DATA_HOME", "/.local/share");
}
UnicodeString ConfigHome() {
    return EnvFolder("XDG_CONFIG_HOME", "/.config");
}
UnicodeString DesktopFileName() {
    return DataHome() + u"/applications/" + TZOLVFileAssociationHelper::DesktopId;
}
UnicodeString MimePackageFileName() {
    return DataHome() + u"/mime/packages/" + kMimePrefix + u".xml";
}
UnicodeString MimeAppsFileName() {
    return ConfigHome() + u"/mimeapps.list";
}
// Lies beside mimeapps.list and has the same key file form, but under a name of our own, so the
// desktop does not read it.
UnicodeString BackupFileName() {
    return ConfigHome() + u"/" + kMimePrefix + u"-mimeapps-backup.list";
}
// Has the same file name as a system-wide entry would, which is what lets the user's entry take
// its place.
UnicodeString AutostartFileName() {
    return ConfigHome() + u"/autostart/" + TZOLVFileAssociationHelper::DesktopId;
}
UnicodeString AppPathLinkName() {
    const char* home = std::getenv("HOME");
    return rtl::Utf8ToUtf16(home ? home : "") + u"/.local/bin/ZOLV3";
}

// Writes one argument the way an Exec line wants it. This is only the inner layer: the caller
// still has to pass the result through EscapeValue, so a dollar sign becomes \$ here and \\$ in
// the file.
std::string QuoteExecArgument(const std::string& utf8) {
    // A percent sign starts a field code in Exec and is doubled, quoted or not: /opt/100%/ZOLV3
    // becomes /opt/100%%/ZOLV3.
    std::string arg;
    for (char c : utf8)
        arg += c == '%' ? std::string("%%") : std::string(1, c);
    // Plain paths stay without quotes. /opt/my app/ZOLV3 holds a space and is put in double quotes
    // as a whole.
    if (arg.find_first_of(" \t\n\"'\\><~|&;$*?#()`") == std::string::npos) return arg;
    std::string quoted = "\"";
    for (char c : arg) {
        // These four characters keep a special meaning inside double quotes and need a backslash
        // there.
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// Fills in the entry template from the program's resources. A null mimeTypes keeps the template's
// own MimeType line, and registration adds the version marker. Without the template the text is
// empty.
std::string DesktopEntryText(const std::vector<UnicodeString>* mimeTypes, bool registration) {
    rtl::ResourceData data;
    if (!rtl::FindResourceData(rtl::MainInstance(), u"ZOLV3-DESKTOP", u"DATA", data)) return std::string();
    TKeyFileLines entry;
    entry.Parse(std::string(reinterpret_cast<const char*>(data.data), data.size));
    const std::string placeholder = "@ZOLV_PREFIX@/ZOLV3";
    const std::string exe = Utf8(ZOLVShellExecutable());
    bool versioned = false;
    bool inMain = false;
    std::vector<std::string> lines;
    for (std::string line : entry.Lines()) {
        if (!line.empty() && line[0] == '[') {
            // The marker closes the main group.
            if (inMain && !versioned && registration) {
                // Takes back the blank lines before the next group, so that the marker joins the
                // keys of the main group; one blank line is put back after it.
                while (!lines.empty() && lines.back().empty())
                    lines.pop_back();
                lines.push_back(std::string(kVersionKey) + "=3");
                lines.push_back(std::string());
                versioned = true;
            }
            // Updated only after the marker is dealt with, as the test above still needs to know
            // which group has just ended.
            inMain = line == "[Desktop Entry]";
        }
        // An Exec value is parsed as a command and needs both layers of quoting. In other keys the
        // path is a plain string, where quotes would become part of it. TryExec= does not match
        // here, since the line must begin with Exec=.
        const bool isExec = line.rfind("Exec=", 0) == 0;
        for (std::size_t at; (at = line.find(placeholder)) != std::string::npos;)
            line.replace(at, placeholder.size(),
                         isExec ? EscapeValue(QuoteExecArgument(exe)) : EscapeValue(exe));
        // MimeType lines of other groups are left as they are.
        if (inMain && mimeTypes && line.rfind("MimeType=", 0) == 0) {
            line = "MimeType=";
            for (const UnicodeString& mime : *mimeTypes)
                line += Utf8(mime) + ";";
        }
        lines.push_back(line);
    }
    // When the main group is the last one, no further header comes to trigger the marker in the
    // loop.
    if (inMain && !versioned && registration) lines.push_back(std::string(kVersionKey) + "=3");
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// Reads the user's file anew each time, so it sees changes made by other programs. Empty means
// that this file sets no default; defaults set system-wide are not looked at.
UnicodeString UserDefault(const UnicodeString& mimeType) {
    TKeyFileLines mimeApps;
    mimeApps.Load(MimeAppsFileName());
    std::string value;
    if (!mimeApps.Get(kDefaultsGroup, Utf8(mimeType), value)) return UnicodeString();
    return rtl::Utf8ToUtf16(FirstEntry(value));
}

} // namespace zolvshell

// ---- Registration ----

bool TZOLVFileAssociationHelper::IsRegistered() {
    // The marker has to be there as well as the file. An entry without it, or with another
    // version, counts as not registered, so that SetRegistered(true) writes it afresh.
    TKeyFileLines entry;
    std::string version;
    return entry.Load(zolvshell::DesktopFileName()) && entry.Get("[Desktop Entry]", kVersionKey, version) &&
           version == "3";
}

void TZOLVFileAssociationHelper::Register() {
    // Announces the types but takes over no default; that is left to Associate and
    // ApplyAssociations.
    WriteRegistrationFiles();
}

void TZOLVFileAssociationHelper::Unregister() {
    // First the defaults go back to the user, because afterwards they would name a desktop entry
    // that is gone. The shell is notified within this call, before the files are removed, so
    // callers have to notify it once more.
    UnassociateAll();
    RemoveRegistrationFiles();
    UpdateMimeDatabase();
}

void TZOLVFileAssociationHelper::SetRegistered(bool state) {
    if (IsRegistered() == state) return;
    // Runs before a registration too, to clear what an entry without the right marker has left. It
    // also gives back the defaults, so no type is associated right after registering.
    Unregister();
    if (state) Register();
    NotifyShell();
}

void TZOLVFileAssociationHelper::UpdateRegistration() {
    if (!IsRegistered()) return;
    // Goes around Unregister on purpose: that would hand back the defaults, while a refresh, say
    // after a change of icon library, has to keep the user's associations.
    RemoveRegistrationFiles();
    Register();
    NotifyShell();
}

void TZOLVFileAssociationHelper::Associate(const TZOLVFileTypeInfo& type) {
    TDefaults defaults;
    // Takes over each MIME type of the row, and with it the other extensions that share one:
    // associating .MP3 covers .MPGA as well.
    for (const UnicodeString& mime : type.MimeTypes)
        defaults.Associate(mime);
    defaults.Save();
}

void TZOLVFileAssociationHelper::Unassociate(const TZOLVFileTypeInfo& type) {
    TDefaults defaults;
    // Sharing works in this direction too: giving up .FLA also gives up .FLAC.
    for (const UnicodeString& mime : type.MimeTypes)
        defaults.Unassociate(mime);
    defaults.Save();
}

bool TZOLVFileAssociationHelper::IsAssociated(const TZOLVFileTypeInfo& type) {
    // One type in other hands is enough for a no: .OGG needs both audio/ogg and
    // audio/x-vorbis+ogg.
    for (const UnicodeString& mime : type.MimeTypes)
        if (zolvshell::UserDefault(mime) != DesktopId) return false;
    return true;
}

// Brings the defaults in line with a list of check marks that follows the order of FileTypes().
// Rows beyond the end of a shorter list count as unchecked.
void TZOLVFileAssociationHelper::ApplyAssociations(const std::vector<bool>& checked) {
    const std::vector<TZOLVFileTypeInfo>& types = FileTypes();
    // The wanted types are gathered before anything changes. With .MP3 checked and .MPGA not, a
    // decision row by row would take audio/mpeg and then give it back; here one checked row is
    // enough to keep it.
    std::set<UnicodeString> wanted;
    for (std::size_t i = 0; i < types.size() && i < checked.size(); ++i)
        if (checked[i]) wanted.insert(types[i].MimeTypes.begin(), types[i].MimeTypes.end());
    TDefaults defaults;
    // Shared types come up several times, which is harmless: once a type has its state, TDefaults
    // returns without touching it.
    for (const TZOLVFileTypeInfo& type : types)
        for (const UnicodeString& mime : type.MimeTypes)
            if (wanted.count(mime))
                defaults.Associate(mime);
            else
                defaults.Unassociate(mime);
    defaults.Save();
}

void TZOLVFileAssociationHelper::AssociateAll() {
    // Comes first, because the defaults written next name the desktop entry that it creates.
    SetRegistered(true);
    ApplyAssociations(std::vector<bool>(FileTypes().size(), true));
    NotifyShell();
}

void TZOLVFileAssociationHelper::UnassociateAll() {
    ApplyAssociations(std::vector<bool>(FileTypes().size(), false));
    NotifyShell();
}

void TZOLVFileAssociationHelper::NotifyShell() {
    const UnicodeString applications = zolvshell::DataHome() + u"/applications";
    // Rebuilds the desktop's cache of which entry handles which MIME type. Without the folder
    // there is nothing to index, so the tool is not started.
    if (WideDirectoryExists(applications)) RunDesktopTool({u"update-desktop-database", applications});
}

// ---- Integration ----

bool TZOLVIntegrationHelper::IsAppPathRegistered() {
    UnicodeString target;
    // A link that leads to another copy of the player counts as not registered.
    return ShellParseLink(zolvshell::AppPathLinkName(), target) && target == ZOLVShellExecutable();
}

void TZOLVIntegrationHelper::SetAppPathRegistered(bool state) {
    if (IsAppPathRegistered() == state) return;
    const UnicodeString link = zolvshell::AppPathLinkName();
    if (state) {
        WideMakePath(WideExtractFileDir(link));
        // Replaces only a link: a program of the user's of that name stays.
        ShellCreateLink(link, ZOLVShellExecutable());
    } else {
        UnicodeString target;
        // Reached only if the link led to this program at the check above, so a foreign link of
        // that name is not deleted.
        if (ShellParseLink(link, target)) WideDeleteFile(link);
    }
}

namespace {

// Whether an autostart entry starts this program: its Exec's program (quoted or not), and not
// hidden.
bool AutostartEntryStartsUs(const UnicodeString& fileName, bool& hidden) {
    TKeyFileLines entry;
    // Set on each call, so the caller never sees the answer for an earlier file.
    hidden = false;
    if (!entry.Load(fileName)) return false;
    std::string value;
    // By the autostart rules a hidden entry counts as if it were not there, whatever its Exec
    // says.
    if (entry.Get("[Desktop Entry]", "Hidden", value) && value == "true") {
        hidden = true;
        return false;
    }
    if (!entry.Get("[Desktop Entry]", "Exec", value)) return false;
    // The value's escapes undone, then the program as the command-line splitter reads it.
    std::string unescaped;
    // One pass from left to right, so that an escaped backslash cannot start another escape: \\s
    // gives a backslash and an s, not a space. A single backslash at the very end is kept.
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char next = value[++i];
            unescaped += next == 'n'   ? '\n'
                         : next == 't' ? '\t'
                         : next == 'r' ? '\r'
                         : next == 's' ? ' '
                                       : next;
        } else {
            unescaped += value[i];
        }
    }
    const std::vector<UnicodeString> argv = win::SplitCommandLine(rtl::Utf8ToUtf16(unescaped));
    // The paths are compared as text, so a start through a link or another copy does not count as
    // ours.
    return !argv.empty() && argv.front() == ZOLVShellExecutable();
}

std::vector<UnicodeString> SystemAutostartFiles() {
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    // An unset variable and an empty one both mean the standard folder.
    const std::string list = dirs && *dirs ? dirs : "/etc/xdg";
    std::vector<UnicodeString> files;
    std::size_t start = 0;
    // Also runs when start equals the length, as after a trailing colon. That piece is empty and
    // is skipped, and start then moves past the end, which stops the loop.
    while (start <= list.size()) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        const std::string dir = list.substr(start, end - start);
        if (!dir.empty() && dir[0] == '/')
            files.push_back(rtl::Utf8ToUtf16(dir) + u"/autostart/" + TZOLVFileAssociationHelper::DesktopId);
        start = end + 1;
    }
    return files;
}

bool SystemAutostartStartsUs() {
    // Needed only for the call: a hidden system entry already gives false.
    bool hidden = false;
    for (const UnicodeString& file : SystemAutostartFiles())
        if (AutostartEntryStartsUs(file, hidden)) return true;
    return false;
}

} // namespace

bool TZOLVIntegrationHelper::IsAutoRunEnabled() {
    bool hidden = false;
    const UnicodeString user = zolvshell::AutostartFileName();
    // The user's entry is asked first because it replaces the system one, in both directions: it
    // can start the player on its own or switch it off.
    if (AutostartEntryStartsUs(user, hidden)) return true;
    // The user's entry of that name hides a system one.
    if (WideFileExists(user)) return false;
    return SystemAutostartStartsUs();
}

void TZOLVIntegrationHelper::SetAutoRunEnabled(bool state) {
    if (IsAutoRunEnabled() == state) return;
    const UnicodeString user = zolvshell::AutostartFileName();
    if (state) {
        // Also overwrites a hiding entry that switching off may have left. The null keeps the
        // template's own list of MIME types.
        WriteWholeFile(user, zolvshell::DesktopEntryText(nullptr));
        return;
    }
    WideDeleteFile(user);
    // A system entry can only be hidden by the user's own.
    if (SystemAutostartStartsUs())
        WriteWholeFile(user, "[Desktop Entry]\nType=Application\nName=ZOLV3\nExec=" +
                                 EscapeValue(zolvshell::QuoteExecArgument(Utf8(ZOLVShellExecutable()))) +
                                 "\nHidden=true\n");
}

// ---- Registration switch ----

void ZOLVRunRegistrationAction(const UnicodeString& value) {
    using A = TZOLVFileAssociationHelper;
    // SetRegistered returns at once if the state already fits, so switching off and on again
    // forces the files to be written anew.
    if (WideSameText(value, u"R")) {
        A::SetRegistered(false);
        A::SetRegistered(true);
        A::AssociateAll();
    } else if (WideSameText(value, u"I")) {
        // Installs without associating anything: defaults held before go back to the user in the
        // process.
        A::SetRegistered(false);
        A::SetRegistered(true);
        TZOLVIntegrationHelper::SetAppPathRegistered(true);
    } else if (WideSameText(value, u"U")) {
        A::UnassociateAll();
    } else if (WideSameText(value, u"UALL")) {
        // Called directly, not through SetRegistered(false), which would do nothing if the entry
        // had no valid marker and would leave the remains in place.
        A::Unregister();
        // Needed although Unregister has notified the shell already, as that happened before the
        // desktop entry was deleted.
        A::NotifyShell();
        TZOLVIntegrationHelper::SetAutoRunEnabled(false);
        TZOLVIntegrationHelper::SetAppPathRegistered(false);
    }
    // "MENU" re-registers the file manager's context menu, which this desktop does not have.
}

void ZOLVRunRegistrationSwitch(const UnicodeString& commandLine) {
    UnicodeString value;
    for (const UnicodeString& arg : win::SplitCommandLine(commandLine)) {
        // Five characters are the prefix alone, so /REG= passes with an empty value, which matches
        // no action.
        if (arg.size() < 5 || (arg[0] != u'/' && arg[0] != u'-')) continue;
        // For /REG=UALL the four characters after the slash are compared without regard to case,
        // and the value is UALL. If the switch is given more than once, the last one counts.
        if (WideSameText(arg.substr(1, 4), u"REG=")) value = arg.substr(5);
    }
    TZOLVCore::Core()->Initialize();
    // Has to be read before the action runs, since the chosen icon library decides which types are
    // registered and with which pictures.
    IconsLibraryConfigLoad(GlobalConfig());
    ZOLVRunRegistrationAction(value);
}
