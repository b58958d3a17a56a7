#pragma once
// Internal to platform/shell: our items of the shell namespace (layout in ShlObj.h) and the
// paths they name.

#include "platform/shell/ShlObj.h"

#include <string>
#include <vector>

namespace shell {

constexpr BYTE kSignature = 'Z';
constexpr BYTE kPlace = 'R';
constexpr BYTE kFolder = 'D';
constexpr BYTE kFile = 'F';

struct Item {
    BYTE kind = kFile;
    std::string name; // a place's absolute path, or one part of a path
};

// The items of a list; false for a list that is not ours or is malformed.
bool ReadItems(LPCITEMIDLIST list, std::vector<Item>& items);
// A new list (CoTaskMemAlloc) of the items; null when an item is too long.
LPITEMIDLIST WriteItems(const std::vector<Item>& items);
// The path the items name below base (empty base: the root, where a list begins with a place).
bool ResolveItems(const std::string& base, const std::vector<Item>& items, std::string& path);
// The items that name an absolute path below base (empty: from the root, through the place
// that is the path's longest prefix). The path is not required to exist past its kind checks.
bool ItemsOfPath(const std::string& base, const std::string& path, std::vector<Item>& items);

// One mounted file system as /proc/self/mountinfo gives it (octal escapes undone).
struct MountInfo {
    std::string mountPoint;
    std::string source;
    std::string fsType;
};
// False for a line that is not a mountinfo record.
bool ParseMountInfoLine(const std::string& line, MountInfo& out);

} // namespace shell
