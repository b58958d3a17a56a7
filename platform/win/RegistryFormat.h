#pragma once
// The registry's in-memory tree and its text file form.
//
// File form (UTF-8, one item a line, LF line ends):
//   ZOLV3 REGISTRY 1
//   [Software\ZOLV\Player]
//   "Volume"=4:50000000
//   ""=1:4f004b000000
// A key line holds the key's full path, its names joined by '\'; a value line the value's name
// in quotes, '=', the type number in decimal, ':' and the data bytes in hexadecimal (exactly as
// stored; a REG_SZ keeps its terminator). Names are UTF-8; the characters below U+0020, '%',
// '"', DEL and lone surrogates are written %XXXX (the UTF-16 unit in hex). Every key appears
// once, parents before children, sub-keys in their enumeration order, values in theirs.
// Anything else makes the file corrupt as a whole.

#include "platform/win/WinTypes.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace win::reg {

struct Value {
    UnicodeString name;
    DWORD type = 0;
    std::vector<BYTE> data;
};

struct Key {
    UnicodeString name;
    std::vector<std::unique_ptr<Key>> subkeys; // sorted by name ignoring case
    std::vector<Value> values;                 // in the order first written

    Key* FindSubkey(UnicodeStringView name) const;
    // The sub-key of that name, made (in sorted place) when missing; created tells which.
    Key* AddSubkey(UnicodeStringView name, bool* created = nullptr);
    bool RemoveSubkey(UnicodeStringView name);
    Value* FindValue(UnicodeStringView name);
    void SetValue(UnicodeStringView name, DWORD type, std::vector<BYTE> data);
    bool RemoveValue(UnicodeStringView name);
};

std::string Serialize(const Key& root);
// False for anything that is not a whole, well-formed file.
bool Parse(std::string_view text, Key& root);

// The largest file loaded; a bigger one counts as corrupt.
constexpr std::size_t kMaxFileBytes = std::size_t(256) << 20;
// Key names are at most 255 characters, value names 16383, as on Windows.
constexpr std::size_t kMaxKeyName = 255;
constexpr std::size_t kMaxValueName = 16383;
// Keys nest at most 512 levels deep, as on Windows.
constexpr std::size_t kMaxDepth = 512;

} // namespace win::reg
