/*
 * Wraps the Win32 registry calls so that a failure comes back as a plain result instead of a
 * status code. The value routines that take a path open the key into a ScopedKey, hand over to the
 * routine that takes a key, and close it on the way out; a key that failed to open travels on as
 * null and is refused there. Text, integer and binary reads share ReadAll, which also reports the
 * stored type so that a value of another type is turned down, and their writes share WriteValue.
 */
#include "runtime/foundation/VUX.Registry.h"

#include <cstring>

namespace {

// Opens (or creates) a key for the span of a routine and closes it again.
class ScopedKey {
public:
    // Takes the handle over. Null is accepted, since WideRegClose skips it.
    explicit ScopedKey(HKEY key) : key_(key) {}
    ~ScopedKey() { WideRegClose(key_); }
    ScopedKey(const ScopedKey&) = delete;
    ScopedKey& operator=(const ScopedKey&) = delete;
    HKEY Get() const { return key_; }
    explicit operator bool() const { return key_ != nullptr; }

private:
    HKEY key_;
};

bool Succeeded(LSTATUS status) {
    return status == ERROR_SUCCESS;
}

// Reads a value whole, whatever its size.
bool ReadAll(HKEY key, const UnicodeString& name, DWORD& type, std::vector<Byte>& data) {
    data.clear();
    if (!key) return false;
    // Each pass asks for the size without a buffer, then reads into exactly that much room. A
    // value that keeps growing under another writer makes the read fail after four passes.
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD size = 0;
        if (!Succeeded(RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size))) return false;
        data.resize(size);
        const LSTATUS r = RegQueryValueExW(key, name.c_str(), nullptr, &type, data.data(), &size);
        if (r == ERROR_MORE_DATA) continue; // grew between the two calls
        if (!Succeeded(r)) return false;
        // The value may have shrunk since the first call; size now holds the bytes really read.
        data.resize(size);
        return true;
    }
    return false;
}

bool WriteValue(HKEY key, const UnicodeString& name, DWORD type, const void* data, DWORD size) {
    return key && Succeeded(RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size));
}

// The name of sub-key `index`, in a buffer sized to fit: names of any length are read, so a
// tree is never left half deleted because one name was long.
bool EnumKeyName(HKEY key, DWORD index, UnicodeString& name) {
    DWORD maxLen = 0;
    if (!Succeeded(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, &maxLen, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, nullptr)))
        maxLen = 260;
    for (int attempt = 0; attempt < 4; ++attempt) {
        // The reported maximum leaves out the terminating zero, so one more character is needed: a
        // longest name of 5 gets room for 6, and on return size is 5 again.
        name.assign(std::size_t(maxLen) + 1, u'\0');
        DWORD size = maxLen + 1;
        const LSTATUS r = RegEnumKeyExW(key, index, name.data(), &size, nullptr, nullptr, nullptr, nullptr);
        if (r == ERROR_MORE_DATA) {
            // A longer name may have been added since the query. Starting from 260, maxLen grows
            // to 584, 1232 and 2528 before the routine gives up.
            maxLen = maxLen * 2 + 64;
            continue;
        }
        // An index past the last sub-key fails here too, which is what ends the loop in
        // WideRegPopulateKeys.
        if (!Succeeded(r)) return false;
        name.resize(size);
        return true;
    }
    return false;
}

} // namespace

HKEY WideRegOpen(HKEY root, const UnicodeString& path, REGSAM access) {
    if (!root) return nullptr;
    HKEY key = nullptr;
    if (!Succeeded(RegOpenKeyExW(root, path.c_str(), 0, access, &key))) return nullptr;
    return key;
}

HKEY WideRegOpenRead(HKEY root, const UnicodeString& path) {
    return WideRegOpen(root, path, KEY_READ);
}

bool WideRegOpenRead(HKEY root, const UnicodeString& path, HKEY& key) {
    key = WideRegOpenRead(root, path);
    return key != nullptr;
}

HKEY WideRegOpenWrite(HKEY root, const UnicodeString& path, bool create) {
    HKEY key = WideRegOpen(root, path, KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE);
    // Any failure to open leads here, not just a missing key. Creating asks for all access, which
    // is more than the open asked for.
    if (!key && create) key = WideRegOpenCreate(root, path);
    return key;
}

bool WideRegOpenWrite(HKEY root, const UnicodeString& path, HKEY& key, bool create) {
    key = WideRegOpenWrite(root, path, create);
    return key != nullptr;
}

HKEY WideRegOpenCreate(HKEY root, const UnicodeString& path) {
    if (!root) return nullptr;
    HKEY key = nullptr;
    // Missing keys along the path are created as well.
    if (!Succeeded(RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                   nullptr, &key, nullptr)))
        return nullptr;
    return key;
}

void WideRegClose(HKEY key) {
    if (key) RegCloseKey(key);
}

bool WideRegKeyExists(HKEY root, const UnicodeString& path) {
    ScopedKey key(WideRegOpenRead(root, path));
    return bool(key);
}

bool WideRegKeyDelete(HKEY key, const UnicodeString& subKey) {
    return key && Succeeded(RegDeleteKeyW(key, subKey.c_str()));
}

bool WideRegKeyDeleteWithSubKeys(HKEY key, const UnicodeString& subKey) {
    if (!key || subKey.empty()) return false;
    {
        HKEY raw = nullptr;
        const LSTATUS r = RegOpenKeyExW(key, subKey.c_str(), 0, KEY_READ, &raw);
        // Already gone counts as deleted. Any other failure leaves sub null, skips the children
        // and lets the final delete decide the result.
        if (r == ERROR_FILE_NOT_FOUND) return true;
        ScopedKey sub(Succeeded(r) ? raw : nullptr);
        DWORD count = 0;
        if (sub && Succeeded(RegQueryInfoKeyW(sub.Get(), nullptr, nullptr, nullptr, &count, nullptr, nullptr,
                                              nullptr, nullptr, nullptr, nullptr, nullptr))) {
            UnicodeString name;
            // Counting down keeps the remaining indexes valid: once sub-key 2 of 0..2 is deleted,
            // 1 and 0 still name the same keys. A child that could not be deleted is not reported
            // here, but it makes the final delete fail, since RegDeleteKeyW refuses a key that has
            // sub-keys.
            for (DWORD i = count; i-- > 0;)
                if (EnumKeyName(sub.Get(), i, name)) WideRegKeyDeleteWithSubKeys(sub.Get(), name);
        }
    }
    // The block above has closed its handle by now; a deleted key lingers until the last open
    // handle to it is closed.
    return WideRegKeyDelete(key, subKey);
}

bool WideRegDeleteValue(HKEY key, const UnicodeString& name) {
    return key && Succeeded(RegDeleteValueW(key, name.c_str()));
}

bool WideRegDeleteValue(HKEY root, const UnicodeString& path, const UnicodeString& name) {
    ScopedKey key(WideRegOpenWrite(root, path, false));
    return WideRegDeleteValue(key.Get(), name);
}

bool WideRegValueExists(HKEY key, const UnicodeString& name) {
    return key && Succeeded(RegQueryValueExW(key, name.c_str(), nullptr, nullptr, nullptr, nullptr));
}

bool WideRegQueryValue(HKEY key, const UnicodeString& name, DWORD& type, DWORD& size) {
    type = REG_NONE;
    size = 0;
    return key && Succeeded(RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size));
}

bool WideRegReadValue(HKEY key, const UnicodeString& name, void* buffer, DWORD& size) {
    return key && Succeeded(RegQueryValueExW(key, name.c_str(), nullptr, nullptr, static_cast<BYTE*>(buffer),
                                             &size));
}

UnicodeString WideRegReadStr(HKEY key, const UnicodeString& name) {
    DWORD type = REG_NONE;
    std::vector<Byte> data;
    if (!ReadAll(key, name, type, data) || type != REG_SZ) return {};
    // Only whole characters are taken, so 7 bytes give 3. The registry does not guarantee a
    // terminating zero, so the length comes from the data and the text is then cut at the first
    // zero, if it has one.
    UnicodeString s(data.size() / sizeof(WideChar), u'\0');
    if (!s.empty()) std::memcpy(s.data(), data.data(), s.size() * sizeof(WideChar));
    const std::size_t zero = s.find(u'\0');
    if (zero != UnicodeString::npos) s.resize(zero);
    return s;
}

UnicodeString WideRegReadStr(HKEY root, const UnicodeString& path, const UnicodeString& name) {
    ScopedKey key(WideRegOpenRead(root, path));
    return WideRegReadStr(key.Get(), name);
}

UnicodeString WideRegReadDefaultStr(HKEY root, const UnicodeString& path) {
    return WideRegReadStr(root, path, UnicodeString());
}

bool WideRegWriteStr(HKEY key, const UnicodeString& name, const UnicodeString& value) {
    // The terminating zero is stored too: "ab" takes 6 bytes.
    return WriteValue(key, name, REG_SZ, value.c_str(), DWORD((value.size() + 1) * sizeof(WideChar)));
}

bool WideRegWriteStr(HKEY root, const UnicodeString& path, const UnicodeString& name,
                     const UnicodeString& value) {
    ScopedKey key(WideRegOpenWrite(root, path, true));
    return WideRegWriteStr(key.Get(), name, value);
}

bool WideRegWriteDefaultStr(HKEY root, const UnicodeString& path, const UnicodeString& value) {
    return WideRegWriteStr(root, path, UnicodeString(), value);
}

Integer WideRegReadInt(HKEY key, const UnicodeString& name) {
    DWORD type = REG_NONE;
    std::vector<Byte> data;
    // A result of 0 can mean a stored 0, a missing value or another type; WideRegQueryValue tells
    // them apart.
    if (!ReadAll(key, name, type, data) || type != REG_DWORD || data.size() < sizeof(Integer)) return 0;
    Integer v = 0;
    std::memcpy(&v, data.data(), sizeof v);
    return v;
}

bool WideRegWriteInt(HKEY key, const UnicodeString& name, Integer value) {
    return WriteValue(key, name, REG_DWORD, &value, sizeof value);
}

bool WideRegReadBinary(HKEY key, const UnicodeString& name, std::vector<Byte>& bytes) {
    DWORD type = REG_NONE;
    if (ReadAll(key, name, type, bytes) && type == REG_BINARY) return true;
    // ReadAll may have filled bytes from a value of another type.
    bytes.clear();
    return false;
}

bool WideRegWriteBinary(HKEY key, const UnicodeString& name, const void* data, DWORD size) {
    return WriteValue(key, name, REG_BINARY, data, size);
}

bool WideRegPopulateKeys(HKEY root, const UnicodeString& path, IStringReceiver* receiver) {
    ScopedKey key(WideRegOpenRead(root, path));
    if (!key) return false;
    UnicodeString name;
    // Without a receiver the routine only tells whether the key opens.
    if (receiver)
        for (DWORD i = 0; EnumKeyName(key.Get(), i, name); ++i)
            receiver->DoAdd(name);
    return true;
}
