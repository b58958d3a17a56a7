/*
 * Both entry points check their arguments, make libsodium ready through Ready, fetch the key
 * through UserKey, then build or take apart one blob in std::string buffers. The key cache in
 * UserKey is state shared between calls: a map from key file path to key, guarded by a mutex. Only
 * the protecting side lets UserKey create a key file; the opening side just reports that there is
 * none. ReadKey and UserKey return plain error codes, which Fail turns into SetLastError and a
 * zero return. What the caller receives is a malloc copy, not a pointer into the buffers.
 */
#include "platform/crypt/DataProtection.h"

#include "platform/win/AtomicFile.h"
#include "platform/win/CommandLine.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/rtl/UserSession.h"

#include <sodium.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kMagic[4] = {'Z', 'D', 'P', '1'};
constexpr size_t kNonce = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr size_t kTag = crypto_aead_xchacha20poly1305_ietf_ABYTES;
// 4 + 24 = 28 bytes: the sealed part starts at this offset, and these same bytes open the
// additional data on both sides.
constexpr size_t kHeader = sizeof kMagic + kNonce;
using Key = std::array<unsigned char, crypto_aead_xchacha20poly1305_ietf_KEYBYTES>;

std::string KeyFolder() {
    return rtl::XdgConfigHome() + "/zolv3-keys";
}

BOOL Fail(DWORD code) {
    SetLastError(code);
    return 0;
}

// Reads an existing key file; ERROR_FILE_NOT_FOUND when there is none.
DWORD ReadKey(const std::string& path, Key& key) {
    // With O_NOFOLLOW a symbolic link as the last path component fails to open and counts as
    // access denied. Only ENOENT means "no key yet", the one answer that lets UserKey create a
    // file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
    struct stat st;
    DWORD result = ERROR_SUCCESS;
    // The checks run on the open descriptor, so the file judged is the file read. The mask 077
    // catches any group or other permission: 0644 & 077 = 044 is refused, 0600 gives 0.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        result = ERROR_ACCESS_DENIED;
    else if (st.st_size != off_t(key.size()) || ::read(fd, key.data(), key.size()) != ssize_t(key.size()))
        result = ERROR_INVALID_DATA;
    ::close(fd);
    return result;
}

// The user's key, made when there is none yet (create == true). Kept per key file, so a
// process whose configuration folder changes uses the right one.
DWORD UserKey(bool create, Key& key) {
    static std::mutex lock;
    static std::map<std::string, Key> cache;
    const std::string folder = KeyFolder();
    const std::string path = folder + "/user.key";
    // Held through reading and creating the file, so two threads of this process can't both make a
    // key for one path.
    std::lock_guard<std::mutex> g(lock);
    if (auto it = cache.find(path); it != cache.end()) {
        key = it->second;
        return ERROR_SUCCESS;
    }
    DWORD rc = ReadKey(path, key);
    if (rc == ERROR_FILE_NOT_FOUND && create) {
        // The parent's mkdir result is ignored: if the parent is still absent afterwards, the next
        // mkdir fails and reports it.
        const std::string parent = folder.substr(0, folder.find_last_of('/'));
        ::mkdir(parent.c_str(), 0700);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return ERROR_ACCESS_DENIED;
        struct stat st;
        // A folder that was already there passes the mkdir above through EEXIST, so its type,
        // owner and mode are checked here. lstat keeps a symbolic link from passing as a
        // directory.
        if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
            (st.st_mode & 077) != 0)
            return ERROR_ACCESS_DENIED;
        // These bytes count only if CommitNew succeeds. On ERROR_FILE_EXISTS, ReadKey overwrites
        // them with the stored key, so both processes seal under the same one.
        randombytes_buf(key.data(), key.size());
        win::AtomicFileWriter w(rtl::Utf8ToUtf16(path), win::AtomicTemp::Unique, 0600);
        if (!w.IsOpen() || !w.Write(key.data(), key.size())) return ERROR_ACCESS_DENIED;
        // Another process may have made it meanwhile: then its key holds.
        rc = w.CommitNew() ? ERROR_SUCCESS : w.Error() == ERROR_FILE_EXISTS ? ReadKey(path, key) : w.Error();
    }
    // Failures are not cached, so the next call looks at the file again.
    if (rc == ERROR_SUCCESS) cache[path] = key;
    return rc;
}

bool Ready() {
    // sodium_init returns 1 when it already ran and a negative value on failure, hence >= 0. The
    // static runs it once, and a failure lasts for the process.
    static const bool ok = sodium_init() >= 0;
    return ok;
}

BYTE* Copy(const void* data, size_t size) {
    // malloc(0) may return null; asking for at least one byte keeps null meaning "out of memory"
    // and gives empty data a pointer to free.
    auto* p = static_cast<BYTE*>(std::malloc(size ? size : 1));
    if (p && size) std::memcpy(p, data, size);
    return p;
}

} // namespace

BOOL CryptProtectData(const DATA_BLOB* dataIn, LPCWSTR description, const DATA_BLOB* entropy, void*,
                      void* prompt, DWORD flags, DATA_BLOB* dataOut) {
    if (!dataIn || !dataOut || (dataIn->cbData && !dataIn->pbData) || prompt)
        return Fail(ERROR_INVALID_PARAMETER);
    if (flags & CRYPTPROTECT_LOCAL_MACHINE) return Fail(ERROR_NOT_SUPPORTED);
    if (!Ready()) return Fail(ERROR_INVALID_FUNCTION);
    Key key;
    if (DWORD rc = UserKey(true, key)) return Fail(rc);

    const size_t descUnits = description ? std::char_traits<char16_t>::length(description) : 0;
    std::string plain(4, '\0');
    // Length in bytes, not units: "Proxy password" has 14 units, so 28, stored as 1C 00 00 00. A
    // null description stores 0, the same as an empty one.
    const uint32_t descBytes = uint32_t(descUnits * 2);
    for (int i = 0; i < 4; ++i)
        plain[size_t(i)] = char((descBytes >> (8 * i)) & 0xFF);
    for (size_t i = 0; i < descUnits; ++i) {
        plain += char(description[i] & 0xFF);
        plain += char(description[i] >> 8);
    }
    plain.append(reinterpret_cast<const char*>(dataIn->pbData), dataIn->cbData);

    std::string blob(kHeader + plain.size() + kTag, '\0');
    auto* out = reinterpret_cast<unsigned char*>(blob.data());
    std::memcpy(out, kMagic, sizeof kMagic);
    // The nonce must be in place before `ad` copies the header, or the opening side would rebuild
    // different additional data and the tag would not match.
    randombytes_buf(out + sizeof kMagic, kNonce);
    // Authenticated with the data: the header, then the caller's entropy.
    std::string ad(blob.data(), kHeader);
    if (entropy && entropy->cbData)
        ad.append(reinterpret_cast<const char*>(entropy->pbData), entropy->cbData);
    unsigned long long sealed = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        out + kHeader, &sealed, reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
        reinterpret_cast<const unsigned char*>(ad.data()), ad.size(), nullptr, out + sizeof kMagic,
        key.data());
    sodium_memzero(plain.data(), plain.size());
    // Wipes this call's copy; the one in UserKey's cache stays for later calls.
    sodium_memzero(key.data(), key.size());
    dataOut->cbData = DWORD(kHeader + sealed);
    dataOut->pbData = Copy(blob.data(), dataOut->cbData);
    if (!dataOut->pbData) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    return 1;
}

BOOL CryptUnprotectData(const DATA_BLOB* dataIn, LPWSTR* description, const DATA_BLOB* entropy, void*,
                        void* prompt, DWORD flags, DATA_BLOB* dataOut) {
    if (!dataIn || !dataOut || (dataIn->cbData && !dataIn->pbData) || prompt)
        return Fail(ERROR_INVALID_PARAMETER);
    if (flags & CRYPTPROTECT_LOCAL_MACHINE) return Fail(ERROR_NOT_SUPPORTED);
    if (description) *description = nullptr;
    // Cleared before the remaining checks, so a failure from here on leaves pbData null.
    dataOut->cbData = 0;
    dataOut->pbData = nullptr;
    if (!Ready()) return Fail(ERROR_INVALID_FUNCTION);
    const unsigned char* in = dataIn->pbData;
    // The smallest blob is 28 + 16 + 4 = 48 bytes: no description, no data. Testing the size first
    // keeps memcmp off a null or short input and the subtractions below from wrapping.
    if (dataIn->cbData < kHeader + kTag + 4 || std::memcmp(in, kMagic, sizeof kMagic) != 0)
        return Fail(ERROR_INVALID_DATA);
    Key key;
    if (DWORD rc = UserKey(false, key)) return Fail(rc == ERROR_FILE_NOT_FOUND ? ERROR_INVALID_DATA : rc);

    std::string ad(reinterpret_cast<const char*>(in), kHeader);
    if (entropy && entropy->cbData)
        ad.append(reinterpret_cast<const char*>(entropy->pbData), entropy->cbData);
    std::string plain(dataIn->cbData - kHeader - kTag, '\0');
    unsigned long long opened = 0;
    const int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(
        reinterpret_cast<unsigned char*>(plain.data()), &opened, nullptr, in + kHeader,
        dataIn->cbData - kHeader, reinterpret_cast<const unsigned char*>(ad.data()), ad.size(),
        in + sizeof kMagic, key.data());
    sodium_memzero(key.data(), key.size());
    if (rc != 0) return Fail(ERROR_INVALID_DATA);

    uint32_t descBytes = 0;
    for (int i = 0; i < 4; ++i)
        descBytes |= uint32_t(static_cast<unsigned char>(plain[size_t(i)])) << (8 * i);
    // opened is at least 4 thanks to the size check above. With opened = 10, descBytes may be 0,
    // 2, 4 or 6; an odd count can't be UTF-16.
    if (descBytes % 2 != 0 || descBytes > opened - 4) {
        sodium_memzero(plain.data(), plain.size());
        return Fail(ERROR_INVALID_DATA);
    }
    if (description) {
        auto* d = static_cast<WideChar*>(std::malloc(descBytes + 2));
        if (!d) return Fail(ERROR_NOT_ENOUGH_MEMORY);
        for (uint32_t i = 0; i < descBytes / 2; ++i)
            d[i] = WideChar(static_cast<unsigned char>(plain[4 + 2 * i]) |
                            (static_cast<unsigned char>(plain[5 + 2 * i]) << 8));
        d[descBytes / 2] = 0;
        *description = d;
    }
    const size_t dataStart = 4 + descBytes;
    dataOut->cbData = DWORD(opened - dataStart);
    dataOut->pbData = Copy(plain.data() + dataStart, dataOut->cbData);
    sodium_memzero(plain.data(), plain.size());
    if (!dataOut->pbData) {
        // The description was already handed out, so it is taken back before the call fails.
        if (description) *description = static_cast<LPWSTR>(LocalFree(*description));
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    return 1;
}
