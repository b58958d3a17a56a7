/*
 * Checks the two protection calls end to end, against real key files in the folder that
 * XDG_CONFIG_HOME names. Protect and Unprotect wrap the C-style calls in strings and turn failure
 * into a value that can be compared: an empty blob, or "error " with the code. ConfigScope
 * switches the folder and so the key in use, which works within one process because the key is
 * looked up by path on each call.
 */
#include "platform/crypt/DataProtection.h"

#include "platform/win/CommandLine.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

using namespace zolv::testing;

namespace {

// Points the configuration folder elsewhere for a scope: another user's key.
class ConfigScope {
public:
    // saved_ is filled before the body overwrites the variable, so the destructor can put the
    // outer folder back.
    explicit ConfigScope(const std::string& folder) : saved_(std::getenv("XDG_CONFIG_HOME")) {
        ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    }
    ~ConfigScope() { ::setenv("XDG_CONFIG_HOME", saved_.c_str(), 1); }

private:
    std::string saved_;
};

// An empty result means failure without ambiguity: even empty data seals to 48 bytes.
std::string Protect(const std::string& data, const char16_t* description = nullptr,
                    const std::string& entropy = {}) {
    DATA_BLOB in{DWORD(data.size()), reinterpret_cast<BYTE*>(const_cast<char*>(data.data()))};
    DATA_BLOB ent{DWORD(entropy.size()), reinterpret_cast<BYTE*>(const_cast<char*>(entropy.data()))};
    DATA_BLOB out;
    if (!CryptProtectData(&in, description, entropy.empty() ? nullptr : &ent, nullptr, nullptr,
                          CRYPTPROTECT_UI_FORBIDDEN, &out))
        return {};
    std::string blob(reinterpret_cast<char*>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    return blob;
}

// The data, or the error code as text after "error ".
std::string Unprotect(const std::string& blob, std::u16string* description = nullptr,
                      const std::string& entropy = {}) {
    DATA_BLOB in{DWORD(blob.size()), reinterpret_cast<BYTE*>(const_cast<char*>(blob.data()))};
    DATA_BLOB ent{DWORD(entropy.size()), reinterpret_cast<BYTE*>(const_cast<char*>(entropy.data()))};
    DATA_BLOB out;
    LPWSTR desc = nullptr;
    if (!CryptUnprotectData(&in, description ? &desc : nullptr, entropy.empty() ? nullptr : &ent, nullptr,
                            nullptr, 0, &out))
        return "error " + std::to_string(GetLastError());
    std::string data(reinterpret_cast<char*>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    // desc can be set only when the caller passed a description to fill, so the pointer below is
    // not null here.
    if (desc) {
        *description = desc;
        LocalFree(desc);
    }
    return data;
}

TEST(DataProtection, RoundTripAndKeyFile) {
    // The length is given because of the embedded NUL: 11 bytes, with the two-byte UTF-8 letter
    // counted as two.
    const std::string secret("pa\0ss w\xc3\xb6rd", 11);
    const std::string blob = Protect(secret, u"Proxy password");
    ASSERT_FALSE(blob.empty());
    EXPECT_EQ(blob.find("pa"), std::string::npos); // not in the clear
    EXPECT_NE(Protect(secret), Protect(secret));   // a fresh nonce every time
    std::u16string description;
    EXPECT_EQ(Unprotect(blob, &description), secret);
    EXPECT_EQ(description, u"Proxy password");
    // An empty secret is valid. Had Protect failed, Unprotect would get an empty blob and return
    // "error 13" instead of "".
    EXPECT_EQ(Unprotect(Protect("")), "");

    const std::string folder = std::string(std::getenv("XDG_CONFIG_HOME")) + "/zolv3-keys";
    struct stat st;
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((folder + "/user.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
}

TEST(DataProtection, ForeignOrDamagedBlobsFailCleanly) {
    const std::string blob = Protect("secret", nullptr, "entropy");
    ASSERT_FALSE(blob.empty());
    EXPECT_EQ(Unprotect(blob, nullptr, "entropy"), "secret");
    EXPECT_EQ(Unprotect(blob), "error 13");                   // without the entropy
    EXPECT_EQ(Unprotect(blob, nullptr, "other"), "error 13"); // other entropy
    // The blob has 28 + 4 + 6 + 16 = 54 bytes, so the flips hit the magic (0), the nonce (5 and
    // 27, its last byte) and the tag's last byte (53).
    for (size_t at : {size_t(0), size_t(5), blob.size() / 2, blob.size() - 1}) {
        std::string bad = blob;
        bad[at] = char(bad[at] ^ 0x40);
        EXPECT_EQ(Unprotect(bad, nullptr, "entropy"), "error 13") << at;
    }
    // 20 bytes is under the 48-byte minimum, so the size check refuses it before any key is read.
    EXPECT_EQ(Unprotect(blob.substr(0, 20)), "error 13");
    EXPECT_EQ(Unprotect("0100000d08c9ddf0115d1118c7a00c04fc297eb"), "error 13"); // not ours

    // Another user (another key): the blob does not open, and nothing of it comes out.
    const std::string other = MakeTempDir("other-user").string();
    {
        // If this folder holds no key yet, the first Unprotect gets its error 13 from the absent
        // key file; Protect then creates one there.
        ConfigScope scope(other);
        EXPECT_EQ(Unprotect(blob, nullptr, "entropy"), "error 13");
        const std::string theirs = Protect("their secret");
        ASSERT_FALSE(theirs.empty());
        EXPECT_EQ(Unprotect(theirs), "their secret");
    }
    EXPECT_EQ(Unprotect(blob, nullptr, "entropy"), "secret");
}

TEST(DataProtection, UnsafeKeyFileIsRefusedAndKept) {
    const std::string root = MakeTempDir("unsafe").string();
    ConfigScope scope(root);
    // The folder gets its proper mode, so the key file's 0644 alone causes the refusal.
    ASSERT_EQ(::mkdir((root + "/zolv3-keys").c_str(), 0700), 0);
    const std::string key = root + "/zolv3-keys/user.key";
    WriteFileBytes(key, std::string(32, 'k'));
    ::chmod(key.c_str(), 0644);
    // ReadKey answers ERROR_ACCESS_DENIED, not ERROR_FILE_NOT_FOUND, so UserKey doesn't enter its
    // creating branch and the file keeps its bytes.
    EXPECT_EQ(Protect("x"), "");
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(ReadFileBytes(key), std::string(32, 'k'));
}

} // namespace
