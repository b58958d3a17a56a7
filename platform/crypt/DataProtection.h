#pragma once
// Per-user data protection: CryptProtectData and CryptUnprotectData for the current user.
//
// Data is sealed with XChaCha20-Poly1305 (libsodium) under a random 256-bit key of the user,
// kept in $XDG_CONFIG_HOME/zolv3-keys/user.key (default ~/.config): a 0600 file in a 0700
// folder, made on the first protection. A key file that is not a regular file of the user, is
// open to others or has the wrong size is refused (ERROR_ACCESS_DENIED / ERROR_INVALID_DATA)
// and never replaced, since data protected under it would be lost. The optional entropy and the
// blob's header are authenticated with the data, so a blob of another user or machine (another
// key), other entropy, or any changed byte fails with ERROR_INVALID_DATA and gives nothing.
//
// Blob: "ZDP1", 24-byte nonce, then the sealed (description length u32 LE, description UTF-16
// LE, data) and its 16-byte tag.
//
// Threading: both calls may be made from any thread.

#include "platform/win/WinTypes.h"

struct DATA_BLOB {
    DWORD cbData = 0;
    BYTE* pbData = nullptr;
};
using CRYPT_INTEGER_BLOB = DATA_BLOB;

constexpr DWORD CRYPTPROTECT_UI_FORBIDDEN = 0x1;
constexpr DWORD CRYPTPROTECT_LOCAL_MACHINE = 0x4; // not supported: ERROR_NOT_SUPPORTED

// The output's pbData is released with LocalFree. The prompt structure must be null.
BOOL CryptProtectData(const DATA_BLOB* dataIn, LPCWSTR description, const DATA_BLOB* optionalEntropy,
                      void* reserved, void* promptStruct, DWORD flags, DATA_BLOB* dataOut);
// The description, when asked for, is released with LocalFree too.
BOOL CryptUnprotectData(const DATA_BLOB* dataIn, LPWSTR* description, const DATA_BLOB* optionalEntropy,
                        void* reserved, void* promptStruct, DWORD flags, DATA_BLOB* dataOut);
