#pragma once
// Internal to platform/shell: the pieces the shell calls share. Paths here are native (UTF-8
// bytes, as win::NativePath gives them).

#include "platform/shell/ShlObj.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// --- Folders (SpecialFolders.cpp) -------------------------------------------------------------

std::string HomeDir();
// $XDG_CONFIG_HOME, $XDG_DATA_HOME (with their defaults below the home folder).
std::string ConfigHome();
std::string DataHome();
// An XDG user folder by its key ("DESKTOP", "DOCUMENTS", "DOWNLOAD", "MUSIC", "PICTURES",
// "VIDEOS", "TEMPLATES", "PUBLICSHARE") from user-dirs.dirs; unset keys default to the home
// folder, except DESKTOP ($HOME/Desktop).
std::string UserDir(std::string_view key);

// --- Names and addresses (ShellPaths.cpp) -------------------------------------------------

// "file://" + the path with every byte outside the unreserved set and '/' percent-encoded.
std::string FileUri(const std::string& path);
// Percent-encoding of the Trash's info files (the same set as FileUri's).
std::string PercentEncode(const std::string& text);
// Decodes %XX; false for a broken escape or an encoded zero byte.
bool PercentDecode(std::string_view text, std::string& out);
// The path of an existing entry as given or made absolute against the current folder, with
// "." and ".." parts removed lexically; empty when nothing exists there.
std::string ExistingAbsolutePath(const std::string& path);
// The folder part of a path without its trailing '/' ("/" for a root entry).
std::string ParentOf(const std::string& path);
// A desktop-entry style key file: groups by name (without brackets) of key = value, comments
// and blank lines skipped. Empty when the file is longer than maxBytes.
std::map<std::string, std::map<std::string, std::string>> ReadKeyFile(const std::string& file,
                                                                      std::size_t maxBytes);
std::string BaseName(const std::string& path);
bool IsDirectory(const std::string& path);
// Makes the folder and its missing parents (mode before the umask); true when it is a folder.
bool MakeFolders(const std::string& path, unsigned mode);

// --- Opening (Opener.cpp) -----------------------------------------------------------------

// Opens an address or existing path with xdg-open or "gio open": a value above 32, or SE_ERR.
INT OpenWithDesktop(const std::string& target);

// --- Trash (Trash.cpp) ----------------------------------------------------------------------

// Moves an entry into the freedesktop Trash that serves its file system: 0 or a system error.
DWORD MoveToTrash(const std::string& path);

// --- Namespace (Namespace*.cpp) -----------------------------------------------------------

struct Place {
    std::string path; // absolute, without trailing '/' (except "/")
    std::string name; // display name
    std::string icon; // icon name in the icon theme
};
// The places at the root, in their order.
std::vector<Place> RootPlaces();
// The icon name of the place at an existing folder's path (empty: no place). Kept between calls
// while the environment, user-dirs.dirs and the mount table stay as they were, so a listing of
// many folders reads them once.
std::string PlaceIconName(const std::string& path);
// The display name and icon of the root.
extern const char* const kRootName;
extern const char* const kRootIcon;

// The absolute path an absolute item list names; false for the desktop (empty list) and for a
// list that is not ours.
bool PathOfIdList(LPCITEMIDLIST list, std::string& path);
// The absolute list of an existing path; null when it does not exist.
LPITEMIDLIST IdListOfPath(const std::string& path);
// The bytes of a list, its terminator included (0 for null).
std::size_t IdListSize(LPCITEMIDLIST list);

} // namespace shell
