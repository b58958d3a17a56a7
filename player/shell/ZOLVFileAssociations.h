#pragma once
// The player's place in the desktop, the freedesktop way: registration as a media application
// (a desktop entry "ZOLV3.desktop" in the user's applications folder listing the MIME types of
// the file types it opens, a MIME package for the types only it knows, their icons from the
// selected icon library), per-type associations (the user's mimeapps.list, each earlier default
// kept in a backup file so that removing the association gives it back), start with the session
// (an XDG autostart entry) and the program by name on the user's PATH (~/.local/bin/ZOLV3).
// The desktop entry is the program's own ZOLV3.desktop.in (resource "ZOLV3-DESKTOP"), filled in
// with the running executable.
//
// Everything here is the user's own: no operation needs administrator rights. The desktop has
// no drop target on file icons, no context-menu extension libraries and no AutoPlay handlers,
// so those parts of the shell integration do not exist.
//
// Where: $XDG_DATA_HOME (default ~/.local/share)/applications/ZOLV3.desktop, .../mime/packages/
// ZOLV3.xml, .../icons/hicolor/32x32/mimetypes/; $XDG_CONFIG_HOME (default ~/.config)/
// mimeapps.list, ZOLV3-mimeapps-backup.list, autostart/ZOLV3.desktop. Read from the environment
// at every call. Every file is replaced atomically; lines of mimeapps.list that are not ours stay
// as they were.
//
// Threading: main thread only (the icon library instance, the setting).

#include "platform/rtl/System.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class TVUXIniFile;

// ---- File types ----

enum TZOLVFileTypeKind : Byte { ftkOther = 0, ftkPlaylist = 1, ftkAudio = 2, ftkSkin = 3 };

struct TZOLVFileTypeInfo {
    UnicodeString Ext; // with its dot, upper case
    Byte Kind = ftkOther;
    UnicodeString Description; // English
    // The MIME types of the extension; types that share one are associated together.
    std::vector<UnicodeString> MimeTypes;
};

// The 47 file types in their fixed order (the order of the file-types page).
const std::vector<TZOLVFileTypeInfo>& FileTypes();

// ---- Icon library ----

struct TZOLVFileTypeIconsLibraryItem {
    UnicodeString Exts; // "*.mp3;*.ogg;"
    Byte Kind = ftkOther;
    Integer ID = 0;
};

// A library of the program's "Icons/" folder: a module whose resource "MAP" of type "XML" maps
// extensions and kinds to icon ids, with each icon's 32 x 32 picture as the resource of that id
// and type "PNG". The module is loaded only to read them and unloaded again.
class TZOLVFileTypeIconsLibrary {
public:
    const UnicodeString& FileName() const { return fileName_; }
    const UnicodeString& Author() const { return author_; }
    const UnicodeString& Name() const { return name_; }
    const std::vector<TZOLVFileTypeIconsLibraryItem>& Items() const { return items_; }

    // A module that cannot be loaded leaves the library as it was.
    bool LoadFromFile(const UnicodeString& fileName);
    // The map as XML text; without one the built-in map, and one that cannot be read gives none.
    void LoadMap(const std::string& xml);
    void Clear();
    // The items whose Exts hold the extension (ignoring case), else the first of the kind.
    bool Find(const UnicodeString& ext, Byte kind, TZOLVFileTypeIconsLibraryItem& item) const;
    // The PNG bytes of an icon; empty when the library has no picture for it.
    const std::string& IconData(Integer id) const;

private:
    UnicodeString fileName_, author_, name_;
    std::vector<TZOLVFileTypeIconsLibraryItem> items_;
    std::map<Integer, std::string> icons_;
};

// [System] IconsLibrary: a file name in the "Icons/" folder ("zolv_icons.so").
extern UnicodeString IconsLibrary;
void IconsLibraryConfigLoad(TVUXIniFile* ini);
void IconsLibraryConfigSave(TVUXIniFile* ini);
// The instance, made on first use and (re)loaded when "<Icons folder><IconsLibrary>" is not the
// loaded file.
TZOLVFileTypeIconsLibrary* FileTypeIconsLibrary();
// The library file names of the "Icons/" folder, sorted.
std::vector<UnicodeString> IconsLibraryFiles();

// ---- Shell integration ----

// The program the desktop entries start: the running executable unless set (tests).
UnicodeString& ZOLVShellExecutableOverride();
UnicodeString ZOLVShellExecutable();

class TZOLVFileTypeInfoHelper {
public:
    // "ZOLV.AssocFile." + the extension without its dot.
    static UnicodeString GetProgID(const TZOLVFileTypeInfo& type);
    // The theme icon name of a type's picture ("zolv-assocfile-mp3").
    static UnicodeString GetIconName(const TZOLVFileTypeInfo& type);
    // Whether the icon library has an icon for the type (only such types are registered).
    static bool HasIcon(const TZOLVFileTypeInfo& type);
};

class TZOLVFileAssociationHelper {
public:
    static constexpr const char16_t* DesktopId = u"ZOLV3.desktop";

    // Per-type defaults are the desktop's normal way.
    static bool IsPerFileAssociationSupported() { return true; }
    // Our desktop entry is there and is of this version.
    static bool IsRegistered();
    // The desktop entry, the MIME package and the icons of our own types, then the desktop's
    // caches; the associations are not touched.
    static void Register();
    // Removes every association (giving back the earlier defaults), then what Register wrote.
    static void Unregister();
    static void SetRegistered(bool state);
    // When registered: the files of the registration written anew (after another icon library
    // was chosen); the associations stay.
    static void UpdateRegistration();

    // The type's MIME types made our default (the earlier defaults kept for Unassociate); a
    // type already ours keeps its earlier backup.
    static void Associate(const TZOLVFileTypeInfo& type);
    // Where the default is ours, the earlier one back (a type that had none has none again);
    // defaults of other programs are left alone.
    static void Unassociate(const TZOLVFileTypeInfo& type);
    // Every MIME type of the type has us as the user's default.
    static bool IsAssociated(const TZOLVFileTypeInfo& type);
    // The checked types associated and the others not, in one write; a MIME type that a checked
    // type shares with an unchecked one stays associated.
    static void ApplyAssociations(const std::vector<bool>& checked);
    static void AssociateAll();
    static void UnassociateAll();
    // The desktop's caches of desktop entries and MIME types brought up to date.
    static void NotifyShell();
};

class TZOLVIntegrationHelper {
public:
    // ~/.local/bin/ZOLV3, a symbolic link to the program.
    static bool IsAppPathRegistered();
    static void SetAppPathRegistered(bool state);
    // The user's autostart entry for the program (or a system one not hidden by the user's).
    static bool IsAutoRunEnabled();
    static void SetAutoRunEnabled(bool state);
};

// "/REG=R", "I", "U", "UALL" (and "MENU", which has nothing to do here) for the program's
// registration switch: the core is initialized and the icon library setting read first.
void ZOLVRunRegistrationSwitch(const UnicodeString& commandLine);
// The action of a switch value (ignoring case); any other value does nothing.
void ZOLVRunRegistrationAction(const UnicodeString& value);

namespace zolvshell {
// The XDG folders (without trailing '/'), from the environment.
UnicodeString DataHome();
UnicodeString ConfigHome();
UnicodeString DesktopFileName();
UnicodeString MimePackageFileName();
UnicodeString MimeAppsFileName();
UnicodeString BackupFileName();
UnicodeString AutostartFileName();
UnicodeString AppPathLinkName();
// The program's desktop entry for this executable, with the MIME types given (none: the
// template's own line stays); a registration's carries the marker IsRegistered looks for.
std::string DesktopEntryText(const std::vector<UnicodeString>* mimeTypes, bool registration = true);
// The MIME types the registration lists: those of every file type the icon library has an icon for.
std::vector<UnicodeString> RegisteredMimeTypes();
// The MIME package: the player's own types with comment and icon, and globs for extensions the
// desktop's database lacks.
std::string MimePackageText();
// Below a data folder (the user's $XDG_DATA_HOME, or the share folder of a package): the desktop
// entry, the program's icon, our own types' icons and the MIME package. A registration's entry
// carries its marker; a package's (for the program ZOLVShellExecutable names) does not.
void WriteDesktopFiles(const UnicodeString& dataDir, bool registration);
// An argument of an Exec key: quoted where the desktop entry rules need it.
std::string QuoteExecArgument(const std::string& utf8);
// The first desktop id of the user's default for the MIME type ("" when none).
UnicodeString UserDefault(const UnicodeString& mimeType);
} // namespace zolvshell
