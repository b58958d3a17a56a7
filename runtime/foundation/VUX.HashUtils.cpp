/*
 * Computes CRC-32 checksums, ELF text hashes and MD5 digests over memory, streams and files, and
 * gives string-keyed containers an equality and hash built on the text hash. The stream and file
 * overloads read block by block and feed the same in-memory step, so the block size has no effect
 * on the result. A CRC carries its whole state in the register handed from call to call, while MD5
 * keeps a context that holds back partial blocks until the final padding.
 */
#include "runtime/foundation/VUX.HashUtils.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/TextCompare.h"
#include "platform/rtl/UnicodeConv.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Entry i is the register left after i, placed in the top byte, goes through eight shifts. For i =
// 1 the bit needs seven shifts to reach bit 31, and the eighth pushes it out and leaves
// 0x04C11DB7.
constexpr TCRC32Table MakeCrcTable() {
    TCRC32Table t{};
    for (Cardinal i = 0; i < 256; ++i) {
        Cardinal r = i << 24;
        for (int k = 0; k < 8; ++k)
            r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : (r << 1);
        t[i] = r;
    }
    return t;
}

constexpr TCRC32Table kCrcTable = MakeCrcTable();
// Checks the generated table at build time, so a change to shift direction or polynomial fails
// here instead of altering checksums.
static_assert(kCrcTable[1] == 0x04C11DB7u && kCrcTable[255] == 0xB1F740B4u);

// A file opened read-only, closed on scope exit. Directories and the like are refused.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const UnicodeString& name) {
        const std::string path = rtl::Utf16ToUtf8(name);
        // c_str() ends at the first NUL, so a name with one inside would open a different, shorter
        // path.
        if (path.empty() || path.find('\0') != std::string::npos) return;
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        // Opening a directory read-only succeeds on Linux, so the type has to be checked
        // afterwards. Close() resets fd_ to -1, which makes IsOpen() false.
        if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode))) Close();
    }
    ~ReadOnlyFile() { Close(); }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    bool IsOpen() const { return fd_ >= 0; }

    // Calls sink(data, n) for each block up to the end; false on a read error.
    template <class Sink> bool ForEachBlock(Sink&& sink) {
        // The buffer is reused by the next read, so a sink must finish with the data before it
        // returns. Being static per thread keeps 64 KiB off the stack.
        static thread_local std::array<Byte, 64 * 1024> block;
        for (;;) {
            const ssize_t n = ::read(fd_, block.data(), block.size());
            if (n == 0) return true;
            if (n < 0) {
                // A signal interrupted the read before any byte arrived; repeating it loses
                // nothing.
                if (errno == EINTR) continue;
                return false;
            }
            sink(block.data(), std::size_t(n));
        }
    }

private:
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int fd_ = -1;
};

// Calls sink(data, n) for each block from the stream's position up to its end.
template <class Sink> void ForEachStreamBlock(TStream* stream, Sink&& sink) {
    std::array<Byte, 16 * 1024> block;
    for (;;) {
        const Int64 n = stream->Read(block.data(), Int64(block.size()));
        // A short block is not the end; the loop goes on until a read delivers nothing.
        if (n <= 0) return;
        sink(block.data(), std::size_t(n));
    }
}

// RFC 1321.
class Md5Context {
public:
    // Collects input into 64-byte blocks and transforms each one as it fills, so used_ is below 64
    // between calls. 100 bytes given to a fresh context cause one transform and leave 36 bytes
    // waiting.
    void Update(const Byte* data, std::size_t n) {
        bits_ += UInt64(n) * 8;
        while (n > 0) {
            const std::size_t take = std::min(n, std::size_t(64) - used_);
            std::memcpy(block_ + used_, data, take);
            used_ += take, data += take, n -= take;
            if (used_ == 64) {
                Transform(block_);
                used_ = 0;
            }
        }
    }

    // Pads, appends the bit length and writes out the state. The context is spent afterwards:
    // padding and length have been fed in as data and nothing is reset.
    TMD5Byte16 Final() {
        // Taken before padding, because Update() counts the pad bytes too.
        const UInt64 bits = bits_;
        static const Byte pad[64] = {0x80};
        // Pads to 56 bytes modulo 64, leaving room for the 8 length bytes. With used_ = 3 that is
        // 53 bytes (3 + 53 + 8 = 64); with used_ = 60 the length no longer fits, so 60 bytes run
        // on into a second block.
        Update(pad, used_ < 56 ? 56 - used_ : 120 - used_);
        Byte len[8];
        for (int i = 0; i < 8; ++i)
            len[i] = Byte(bits >> (8 * i));
        Update(len, 8);
        TMD5Byte16 out;
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 4; ++k)
                out[std::size_t(4 * i + k)] = Byte(state_[i] >> (8 * k));
        return out;
    }

private:
    // c must lie in 1 to 31, since a shift by 32 is undefined; the entries of kShift are 4 to 23.
    static Cardinal Rotl(Cardinal x, int c) { return (x << c) | (x >> (32 - c)); }

    void Transform(const Byte* p) {
        static constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                           5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                           4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                           6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
        static constexpr Cardinal kSine[64] = {
            0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
            0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
            0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
            0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
            0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
            0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
            0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
            0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
        Cardinal m[16];
        // Assembles little-endian words byte by byte, so the result depends on neither the host's
        // byte order nor the alignment of p.
        for (int i = 0; i < 16; ++i)
            m[i] = Cardinal(p[4 * i]) | Cardinal(p[4 * i + 1]) << 8 | Cardinal(p[4 * i + 2]) << 16 |
                   Cardinal(p[4 * i + 3]) << 24;
        Cardinal a = state_[0], b = state_[1], c = state_[2], d = state_[3];
        // Four rounds of 16 steps, each with its own mixing function f and its own order g of
        // message words. Step 16 takes word (5 * 16 + 1) % 16 = 1, step 17 takes word 6.
        for (int i = 0; i < 64; ++i) {
            Cardinal f;
            int g;
            if (i < 16)
                f = (b & c) | (~b & d), g = i;
            else if (i < 32)
                f = (d & b) | (~d & c), g = (5 * i + 1) % 16;
            else if (i < 48)
                f = b ^ c ^ d, g = (3 * i + 5) % 16;
            else
                f = c ^ (b | ~d), g = (7 * i) % 16;
            const Cardinal t = d;
            d = c;
            c = b;
            b = b + Rotl(a + f + kSine[i] + m[g], kShift[i]);
            a = t;
        }
        // Adds the result to the previous state, which chains each block to those before it.
        state_[0] += a, state_[1] += b, state_[2] += c, state_[3] += d;
    }

    Cardinal state_[4] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
    UInt64 bits_ = 0;
    Byte block_[64] = {};
    std::size_t used_ = 0;
};

UnicodeString DigestText(const TMD5Byte16& d) {
    static constexpr char kDigits[] = "0123456789abcdef";
    UnicodeString s(32, u'0');
    for (std::size_t i = 0; i < d.size(); ++i) {
        s[2 * i] = WideChar(kDigits[d[i] >> 4]);
        s[2 * i + 1] = WideChar(kDigits[d[i] & 0x0F]);
    }
    return s;
}

// With ignore case only the first 64 units count, upper-cased.
constexpr Integer kIgnoreCaseLimit = 64;

// Keeps h below 2^28: a non-zero top nibble is folded into bits 4 to 7 and then cleared. From h =
// 0x01234567 and c = 1 the sum is 0x12345671, the fold gives 0x12345661 and the result is
// 0x02345661.
template <class Unit> Cardinal ElfStep(Cardinal h, Unit c) {
    h = (h << 4) + Cardinal(c);
    const Cardinal g = h & 0xF0000000u;
    if (g != 0) h ^= g >> 24;
    return h & ~g;
}

// The platform's locale-aware upper-casing of 8-bit text: letters of a single-byte ANSI code
// page map within it; with a multi-byte one only ASCII letters change.
void UpperBytes(char* p, Integer n) {
    const rtl::CodePageInfo* acp = rtl::FindCodePage(rtl::ResolveCodePage(CP_ACP));
    const bool singleByte = acp && acp->maxCharSize == 1;
    for (Integer i = 0; i < n; ++i) {
        const auto b = Byte(p[i]);
        if (b < 0x80) {
            if (b >= 'a' && b <= 'z') p[i] = char(b - 32);
            continue;
        }
        if (!singleByte) continue;
        UnicodeString w = rtl::DecodeCodePage(std::string_view(p + i, 1), CP_ACP);
        if (w.size() != 1) continue;
        CharUpperBuffW(w.data(), 1);
        bool usedDefault = false;
        const std::string back = rtl::EncodeCodePage(w, CP_ACP, WC_NO_BEST_FIT_CHARS, nullptr, &usedDefault);
        // The byte is replaced only by exactly one byte that really stands for the upper-case
        // letter, so the text keeps its length and letters without such a form stay as they are.
        if (back.size() == 1 && !usedDefault) p[i] = back[0];
    }
}

} // namespace

PCRC32Table CRC32DefaultTable() {
    return &kCrcTable;
}

// Looks up the top byte of the register combined with the next input byte. From 0, the single byte
// 0x01 gives table entry 1. A null buffer or a size of zero or less returns initial unchanged.
Cardinal CRC32(const void* buffer, NativeInt size, Cardinal initial, PCRC32Table table) {
    const TCRC32Table& t = table ? *table : kCrcTable;
    const auto* p = static_cast<const Byte*>(buffer);
    Cardinal r = initial;
    if (!p) return r;
    for (NativeInt i = 0; i < size; ++i)
        r = t[(r >> 24) ^ p[i]] ^ (r << 8);
    return r;
}

Cardinal CRC32(TStream* stream, PCRC32Table table) {
    Cardinal r = 0;
    if (stream)
        ForEachStreamBlock(stream,
                           [&](const Byte* p, std::size_t n) { r = CRC32(p, NativeInt(n), r, table); });
    return r;
}

// An empty file gives 0 as well, so 0 alone does not show a failure. A read error discards the
// part already summed.
Cardinal CRC32(const UnicodeString& fileName, PCRC32Table table) {
    ReadOnlyFile f(fileName);
    if (!f.IsOpen()) return 0;
    Cardinal r = 0;
    if (!f.ForEachBlock([&](const Byte* p, std::size_t n) { r = CRC32(p, NativeInt(n), r, table); }))
        return 0;
    return r;
}

// With ignoreCase, texts that agree in their first 64 bytes hash alike however they go on, so
// equal hashes must be followed by a comparison.
Cardinal ElfHash(const char* buffer, Integer length, bool ignoreCase) {
    if (!buffer || length <= 0) return 0;
    Cardinal h = 0;
    if (ignoreCase) {
        char upper[kIgnoreCaseLimit];
        const Integer n = std::min(length, kIgnoreCaseLimit);
        // UpperBytes works in place, so the caller's constant text is copied first.
        std::memcpy(upper, buffer, std::size_t(n));
        UpperBytes(upper, n);
        for (Integer i = 0; i < n; ++i)
            h = ElfStep(h, Byte(upper[i]));
    } else {
        // The cast to Byte keeps bytes from 0x80 up from being sign-extended where char is signed.
        for (Integer i = 0; i < length; ++i)
            h = ElfStep(h, Byte(buffer[i]));
    }
    return h;
}

Cardinal ElfHash(const RawByteString& text, bool ignoreCase) {
    // Clamped so that a huge size cannot turn into a negative length, which would hash to 0.
    return ElfHash(text.data(), Integer(std::min<std::size_t>(text.size(), 0x7FFFFFFF)), ignoreCase);
}

Cardinal ElfHash(const WideChar* buffer, Integer length, bool ignoreCase) {
    if (!buffer || length <= 0) return 0;
    Cardinal h = 0;
    if (ignoreCase) {
        WideChar upper[kIgnoreCaseLimit];
        const Integer n = std::min(length, kIgnoreCaseLimit);
        std::memcpy(upper, buffer, std::size_t(n) * sizeof(WideChar));
        CharUpperBuffW(upper, DWORD(n));
        for (Integer i = 0; i < n; ++i)
            h = ElfStep(h, upper[i]);
    } else {
        for (Integer i = 0; i < length; ++i)
            h = ElfStep(h, buffer[i]);
    }
    return h;
}

Cardinal ElfHash(const UnicodeString& text, bool ignoreCase) {
    return ElfHash(text.data(), Integer(std::min<std::size_t>(text.size(), 0x7FFFFFFF)), ignoreCase);
}

// Gives the file-local Md5Context a name that the header can forward-declare.
class TVUXMD5Context : public Md5Context {};

TVUXMD5::TVUXMD5() : context_(std::make_unique<TVUXMD5Context>()) {}
// Defined here because unique_ptr needs the complete context type to delete it.
TVUXMD5::~TVUXMD5() = default;

void TVUXMD5::Update(const void* data, NativeInt size) {
    // A negative size would become a huge unsigned count, so it is ignored like a null pointer.
    if (data && size > 0) context_->Update(static_cast<const Byte*>(data), std::size_t(size));
}

TMD5Byte16 TVUXMD5::Final() {
    return context_->Final();
}

void MD5(const void* buffer, NativeInt size, TMD5Byte16& digest) {
    Md5Context ctx;
    if (buffer && size > 0) ctx.Update(static_cast<const Byte*>(buffer), std::size_t(size));
    digest = ctx.Final();
}

void MD5(const RawByteString& text, TMD5Byte16& digest) {
    MD5(text.data(), NativeInt(text.size()), digest);
}

// Unlike the stream CRC, this covers the stream from its start whatever its position. A null
// stream gives the digest of empty input.
void MD5(TStream* stream, TMD5Byte16& digest) {
    Md5Context ctx;
    if (stream) {
        stream->SetPosition(0);
        ForEachStreamBlock(stream, [&](const Byte* p, std::size_t n) { ctx.Update(p, n); });
    }
    digest = ctx.Final();
}

// digest is written only on success; after a failure it still holds what the caller had in it.
bool MD5File(const UnicodeString& fileName, TMD5Byte16& digest) {
    ReadOnlyFile f(fileName);
    if (!f.IsOpen()) return false;
    Md5Context ctx;
    if (!f.ForEachBlock([&](const Byte* p, std::size_t n) { ctx.Update(p, n); })) return false;
    digest = ctx.Final();
    return true;
}

UnicodeString MD5(const void* buffer, NativeInt size) {
    TMD5Byte16 d;
    MD5(buffer, size, d);
    return DigestText(d);
}

UnicodeString MD5(const RawByteString& text) {
    return MD5(text.data(), NativeInt(text.size()));
}

UnicodeString MD5(TStream* stream) {
    TMD5Byte16 d;
    MD5(stream, d);
    return DigestText(d);
}

UnicodeString MD5File(const UnicodeString& fileName) {
    TMD5Byte16 d;
    return MD5File(fileName, d) ? DigestText(d) : UnicodeString();
}

bool MD5Compare(const TMD5Byte16& a, const TMD5Byte16& b) {
    return a == b;
}

ZOLV_CLASS_IMPL(TVUXStringComparer)

bool TVUXStringComparer::Equals(const UnicodeString& left, const UnicodeString& right) {
    if (left.size() != right.size()) return false;
    if (!ignoreCase_) return left == right;
    // CompareStringW takes int lengths, so longer texts are compared unit by unit.
    if (left.size() > 0x7FFFFFFF) return left == right;
    return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, left.data(), int(left.size()), right.data(),
                          int(right.size())) == CSTR_EQUAL;
}

// ElfHash stays below 2^28, so the conversion to Integer never gives a negative number.
Integer TVUXStringComparer::GetHashCode(const UnicodeString& value) {
    return Integer(ElfHash(value, ignoreCase_));
}
