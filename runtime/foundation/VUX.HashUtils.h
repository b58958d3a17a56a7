#pragma once
// Checksums and hashes: the unreflected CRC-32 (polynomial 0x04C11DB7, no final inversion, as
// Ogg pages use it), the ELF hash of 8-bit and UTF-16 text, MD5 digests, and an equality
// comparer for string-keyed containers.
//
// Threading: every routine keeps its state on the stack; the built-in CRC table is constant.
// A TVUXStringComparer is immutable after construction. All of it is safe on any thread.

#include "platform/rtl/GenericsDefaults.h"
#include "platform/rtl/System.h"

#include <array>
#include <functional>
#include <memory>

class TStream;

using TCRC32Table = std::array<Cardinal, 256>;
using PCRC32Table = const TCRC32Table*;

// The table of polynomial 0x04C11DB7, most significant bit first.
PCRC32Table CRC32DefaultTable();

// The register after feeding `size` bytes to a CRC that starts from `initial`. Pass the previous
// result as `initial` to continue over several buffers.
Cardinal CRC32(const void* buffer, NativeInt size, Cardinal initial = 0, PCRC32Table table = nullptr);
// CRC of the rest of a stream, from its position to its end, starting from 0.
Cardinal CRC32(TStream* stream, PCRC32Table table = nullptr);
// CRC of a file from 0; 0 when it cannot be opened or read.
Cardinal CRC32(const UnicodeString& fileName, PCRC32Table table = nullptr);

Cardinal ElfHash(const char* buffer, Integer length, bool ignoreCase = false);
Cardinal ElfHash(const RawByteString& text, bool ignoreCase = false);
Cardinal ElfHash(const WideChar* buffer, Integer length, bool ignoreCase = false);
Cardinal ElfHash(const UnicodeString& text, bool ignoreCase = false);

// An MD5 digest in the byte order of RFC 1321.
using TMD5Byte16 = std::array<Byte, 16>;

// An MD5 digest of data that arrives in pieces.
class TVUXMD5 {
public:
    TVUXMD5();
    ~TVUXMD5();
    TVUXMD5(const TVUXMD5&) = delete;
    TVUXMD5& operator=(const TVUXMD5&) = delete;
    void Update(const void* data, NativeInt size);
    TMD5Byte16 Final();

private:
    std::unique_ptr<class TVUXMD5Context> context_;
};

void MD5(const void* buffer, NativeInt size, TMD5Byte16& digest);
void MD5(const RawByteString& text, TMD5Byte16& digest);
// The whole stream: it is rewound first.
void MD5(TStream* stream, TMD5Byte16& digest);
// False when the file cannot be opened or read.
bool MD5File(const UnicodeString& fileName, TMD5Byte16& digest);

// The digest as 32 lower-case hexadecimal digits.
UnicodeString MD5(const void* buffer, NativeInt size);
UnicodeString MD5(const RawByteString& text);
UnicodeString MD5(TStream* stream);
// Empty when the file cannot be opened or read.
UnicodeString MD5File(const UnicodeString& fileName);

bool MD5Compare(const TMD5Byte16& a, const TMD5Byte16& b);

// For callers that filter entries out of their hash tables; true drops the entry.
using TVUXHashTableDeleteFilterProc = std::function<bool(const void* entry)>;

// Equality of strings for hash-keyed containers. With ignore case, strings of the same length
// are equal when the user's locale compares them equal ignoring case, and hash by the
// ignore-case ELF hash; otherwise they must have identical units.
class TVUXStringComparer : public TInterfacedObject, public IEqualityComparer<UnicodeString> {
    ZOLV_CLASS(TVUXStringComparer, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IEqualityComparer<UnicodeString>)
public:
    explicit TVUXStringComparer(bool ignoreCase) : ignoreCase_(ignoreCase) {}

    bool Equals(const UnicodeString& left, const UnicodeString& right) override;
    Integer GetHashCode(const UnicodeString& value) override;
    bool IgnoreCase() const { return ignoreCase_; }

private:
    const bool ignoreCase_;
};
