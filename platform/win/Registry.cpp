/*
 * Serves the Win32 registry calls from per-hive trees of named keys. A call first turns its HKEY
 * into a Target, which is a hive, a path of names and access rights, then adds any sub-key names.
 * It walks that path inside a Hive Read or Update callback, where the Key pointers are used, and
 * copies results out before the callback ends. An Update callback also sets a changed flag to say
 * whether it altered the tree. Errors come back as return values.
 */
#include "platform/win/Registry.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/win/Handles.h"
#include "platform/win/RegistryHive.h"

#include <cstdlib>
#include <cstring>

using win::reg::Hive;
using win::reg::HiveId;
using win::reg::Key;

namespace {

// What an opened HKEY refers to. It holds names rather than a Key pointer, so the key is looked up
// again on each use: if it has been deleted the lookup fails, and if a key of the same path is
// created later the old handle reaches that one.
class KeyObject : public win::KernelObject {
public:
    KeyObject(HiveId hive, std::vector<UnicodeString> path, REGSAM access)
        : hive(hive), path(std::move(path)), access(access) {}
    HiveId hive;
    std::vector<UnicodeString> path;
    REGSAM access;
};

// Where a handle points.
struct Target {
    HiveId hive = HiveId::CurrentUser;
    std::vector<UnicodeString> path;
    REGSAM access = KEY_ALL_ACCESS;
    bool predefined = false;   // a root: exists even when its path is not in the file yet
    std::size_t rootDepth = 0; // names of the path that belong to the root itself
};

// Expects a freshly built Target: for a root the access field is left at its default,
// KEY_ALL_ACCESS. Root constants are compared first because they are fixed values, not entries of
// the handle table. For an opened key the path is copied, so callers can extend it without
// changing the handle's own.
DWORD Resolve(HKEY key, Target& t) {
    if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE || key == HKEY_CLASSES_ROOT) {
        t.predefined = true;
        t.hive = key == HKEY_LOCAL_MACHINE ? HiveId::LocalMachine : HiveId::CurrentUser;
        // The classes root is a branch of the current user's hive, so its path starts with two
        // names and rootDepth becomes 2. The other two roots have an empty path and depth 0.
        if (key == HKEY_CLASSES_ROOT) t.path = {u"Software", u"Classes"};
        t.rootDepth = t.path.size();
        return ERROR_SUCCESS;
    }
    auto obj = win::LookupHandleAs<KeyObject>(reinterpret_cast<HANDLE>(key));
    if (!obj) return ERROR_INVALID_HANDLE;
    t.hive = obj->hive;
    t.path = obj->path;
    t.access = obj->access;
    return ERROR_SUCCESS;
}

// Appends the names of a sub-key path ('\' between names; a trailing or doubled '\' is
// ignored, a leading one is an error as on Windows).
DWORD AppendPath(LPCWSTR subKey, std::vector<UnicodeString>& path) {
    if (!subKey || !*subKey) return ERROR_SUCCESS;
    UnicodeStringView s(subKey);
    if (s[0] == u'\\') return ERROR_BAD_PATHNAME;
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t j = s.find(u'\\', i);
        if (j == UnicodeStringView::npos) j = s.size();
        if (j > i) {
            if (j - i > win::reg::kMaxKeyName) return ERROR_INVALID_PARAMETER;
            path.emplace_back(s.substr(i, j - i));
        }
        i = j + 1;
    }
    // The limit counts the names already in path as well, so it bounds the depth from the hive
    // root and not just the length of subKey. On an error path may already hold some of the new
    // names; callers give up the Target then.
    if (path.size() > win::reg::kMaxDepth) return ERROR_INVALID_PARAMETER;
    return ERROR_SUCCESS;
}

// Follows the first count names from root, stopping with null at the first missing one unless
// create is set. A count below the path's size reaches an ancestor, and 0 gives root itself; it
// must not exceed the path's size.
Key* Walk(Key& root, const std::vector<UnicodeString>& path, std::size_t count, bool create) {
    Key* k = &root;
    for (std::size_t i = 0; i < count && k; ++i)
        k = create ? k->AddSubkey(path[i]) : k->FindSubkey(path[i]);
    return k;
}

// The key a target names. A root that is not in the file yet reads as an empty key.
Key* Locate(Key& root, const Target& t, bool create, DWORD& error) {
    // Creation is limited to roots. An opened key that has since been removed must not come back
    // to life through a write, so it ends as ERROR_KEY_DELETED even when create is set.
    Key* k = Walk(root, t.path, t.path.size(), create && t.predefined);
    if (!k) {
        thread_local Key empty;
        if (t.predefined && !create) {
            empty = Key{};
            return &empty;
        }
        error = ERROR_KEY_DELETED;
    }
    return k;
}

// A null name and an empty one both mean the key's unnamed default value.
UnicodeStringView ValueNameOf(LPCWSTR name) {
    return name ? UnicodeStringView(name) : UnicodeStringView();
}

// The size protocol shared by the value calls. With no data buffer the needed size is reported as
// success; with neither pointer the call just confirms that the value exists. A short buffer is
// left untouched: for 6 bytes and a buffer of 4, size becomes 6 and the result is ERROR_MORE_DATA.
DWORD CopyValueOut(const std::vector<BYTE>& bytes, BYTE* data, DWORD* size) {
    if (!size) return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    DWORD need = DWORD(bytes.size());
    if (data && *size < need) {
        *size = need;
        return ERROR_MORE_DATA;
    }
    if (data && need) std::memcpy(data, bytes.data(), need);
    *size = need;
    return ERROR_SUCCESS;
}

// All bits of right must be granted; a partial match is a refusal.
bool Allowed(const Target& t, REGSAM right) {
    return (t.access & right) == right;
}

// Replaces %NAME% with the environment variable's text. A variable that is set but empty is
// replaced by nothing, and a '%' without a partner is copied with the rest of the string. Replaced
// text is not scanned again.
UnicodeString ExpandEnvironment(UnicodeStringView s) {
    UnicodeString out;
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t a = s.find(u'%', i);
        std::size_t b = a == UnicodeStringView::npos ? a : s.find(u'%', a + 1);
        if (b == UnicodeStringView::npos) {
            out += s.substr(i);
            break;
        }
        out += s.substr(i, a - i);
        std::string name = rtl::Utf16ToUtf8(s.substr(a + 1, b - a - 1));
        const char* v = name.empty() ? nullptr : std::getenv(name.c_str());
        if (v) {
            out += rtl::Utf8ToUtf16(v);
            i = b + 1;
        } else {
            out += s.substr(a, b - a); // unknown names stay, as on Windows
            // The closing '%' is not consumed, as it may open the next name. In 100%%HOME% the
            // pair at 3 and 4 encloses no name, so one '%' is kept and the scan resumes at 4,
            // where %HOME% is found and expanded.
            i = b;
        }
    }
    return out;
}

// The result includes the terminating null, so its size is two bytes more than the text.
std::vector<BYTE> StringBytes(const UnicodeString& s) {
    std::vector<BYTE> b((s.size() + 1) * sizeof(char16_t));
    std::memcpy(b.data(), s.c_str(), b.size());
    return b;
}

} // namespace

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM desired, PHKEY result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    Target t;
    if (DWORD e = Resolve(key, t)) return LSTATUS(e);
    std::size_t base = t.path.size();
    if (DWORD e = AppendPath(subKey, t.path)) return LSTATUS(e);
    DWORD r = Hive::Get(t.hive).Read([&](Key& root) -> DWORD {
        Target parent = t;
        parent.path.resize(base);
        DWORD err = ERROR_SUCCESS;
        // The starting key is checked apart from the full path so that the caller can tell the
        // cases apart: ERROR_KEY_DELETED when the handle's own key is gone, ERROR_FILE_NOT_FOUND
        // when the sub-key is missing.
        if (!Locate(root, parent, false, err)) return err;
        if (t.path.size() > base && !Walk(root, t.path, t.path.size(), false)) return ERROR_FILE_NOT_FOUND;
        return ERROR_SUCCESS;
    });
    if (r) return LSTATUS(r);
    // The registry-view flags are not rights, so they are left out of the stored mask. The new
    // handle's rights come from this request, not from the parent handle.
    REGSAM access = desired & ~(KEY_WOW64_32KEY | KEY_WOW64_64KEY);
    *result = reinterpret_cast<HKEY>(win::AddHandle(std::make_shared<KeyObject>(t.hive, t.path, access)));
    return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM desired, SECURITY_ATTRIBUTES*,
                        PHKEY result, DWORD* disposition) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    Target t;
    if (DWORD e = Resolve(key, t)) return LSTATUS(e);
    if (!t.predefined && !Allowed(t, KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
    std::size_t base = t.path.size();
    if (DWORD e = AppendPath(subKey, t.path)) return LSTATUS(e);
    bool createdAny = false;
    DWORD r = Hive::Get(t.hive).Update([&](Key& root, bool& changed) -> DWORD {
        Target parent = t;
        parent.path.resize(base);
        DWORD err = ERROR_SUCCESS;
        // Must be asked before Locate, which creates a missing root. Opening the classes root with
        // no sub-key in an empty hive adds Software and Classes there: createdAny stays false and
        // the caller is told the key existed, yet changed has to be true because the tree grew.
        bool baseExisted = Walk(root, parent.path, base, false) != nullptr;
        Key* k = Locate(root, parent, true, err);
        if (!k) return err;
        // Missing intermediate keys are made along the way. One new name anywhere in the path is
        // enough to report REG_CREATED_NEW_KEY.
        for (std::size_t i = base; i < t.path.size(); ++i) {
            bool created = false;
            k = k->AddSubkey(t.path[i], &created);
            createdAny |= created;
        }
        changed = createdAny || !baseExisted;
        return ERROR_SUCCESS;
    });
    if (r) return LSTATUS(r);
    if (disposition) *disposition = createdAny ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    REGSAM access = desired & ~(KEY_WOW64_32KEY | KEY_WOW64_64KEY);
    *result = reinterpret_cast<HKEY>(win::AddHandle(std::make_shared<KeyObject>(t.hive, t.path, access)));
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
    Target t;
    // Resolving first means that a handle which is not a registry key is rejected here instead of
    // being closed. Closing a root succeeds and does nothing.
    if (DWORD e = Resolve(key, t)) return LSTATUS(e);
    if (t.predefined) return ERROR_SUCCESS;
    return CloseHandle(reinterpret_cast<HANDLE>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

// Checks the handle and does nothing more; no write is started here.
LSTATUS RegFlushKey(HKEY key) {
    Target t;
    return LSTATUS(Resolve(key, t));
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, DWORD*, DWORD* type, BYTE* data, DWORD* dataSize) {
    if (data && !dataSize) return ERROR_INVALID_PARAMETER;
    Target t;
    if (DWORD e = Resolve(key, t)) return LSTATUS(e);
    if (!Allowed(t, KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    return LSTATUS(Hive::Get(t.hive).Read([&](Key& root) -> DWORD {
        DWORD err = ERROR_SUCCESS;
        Key* k = Locate(root, t, false, err);
        if (!k) return err;
        auto* v = k->FindValue(ValueNameOf(valueName));
        if (!v) return ERROR_FILE_NOT_FOUND;
        // Set before the copy, so the type is known even when the buffer proves too small. The
        // data is returned as stored, without expansion or added terminators; RegGetValueW does
        // those.
        if (type) *type = v->type;
        return CopyValueOut(v->data, data, dataSize);
    }));
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize) {
    // Null data with size 0 is accepted and stores an empty value.
    if (!data && dataSize) return ERROR_NOACCESS;
    UnicodeStringView name = ValueNameOf(valueName);
    if (name.size() > win::reg::kMaxValueName) return ERROR_INVALID_PARAMETER;
    Target t;
    if (DWORD e = Resolve(key, t)) return LSTATUS(e);
    if (!Allowed(t, KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    std::vector<BYTE> bytes(data, data + dataSize);
    return LSTATUS(Hive::Get(t.hive).Update([&](Key& root, bool& changed) -> DWORD {
        DWORD err = ERROR_SUCCESS;
        // With create set, the first value written to a root that is not in the file yet also
        // creates that root's path.
        Key* k = Locate(root, t, true, err);
        if (!k) return err;
        k->SetValue(name, type, std::move(bytes));
        changed = true;
        return ERROR_SUCCESS;
    }));
}

LSTATUS RegGetValueW(HKEY key, LPCWSTR subKey, LPCWSTR value, DWORD flags, DWORD* typeOut, LPVOID data,
                     DWORD* dataSize) {
    DWORD allowed = flags & RRF_RT_ANY;
    bool expand = !(flags & RRF_NOEXPAND);
    // Expansion turns REG_EXPAND_SZ into REG_SZ, so a filter that admits nothing but REG_EXPAND_SZ
    // could not match unless RRF_NOEXPAND is given too.
    if ((data && !dataSize) || allowed == 0 || (allowed == RRF_RT_REG_EXPAND_SZ && expand))
        return ERROR_INVALID_PARAMETER;
    auto fail = [&](LSTATUS e) {
        if ((flags & RRF_ZEROONFAILURE) && data && dataSize) std::memset(data, 0, *dataSize);
        return e;
    };
    Target t;
    if (DWORD e = Resolve(key, t)) return fail(LSTATUS(e));
    if (DWORD e = AppendPath(subKey, t.path)) return fail(LSTATUS(e));
    if (!Allowed(t, KEY_QUERY_VALUE)) return fail(ERROR_ACCESS_DENIED);
    DWORD type = 0;
    std::vector<BYTE> bytes;
    DWORD r = Hive::Get(t.hive).Read([&](Key& root) -> DWORD {
        DWORD err = ERROR_SUCCESS;
        Key* k = Locate(root, t, false, err);
        // The path includes subKey here, so a lookup failure may just mean that the sub-key does
        // not exist. Locate cannot tell that from a deleted handle, and both are reported as not
        // found.
        if (!k) return err == ERROR_KEY_DELETED ? ERROR_FILE_NOT_FOUND : err;
        auto* v = k->FindValue(ValueNameOf(value));
        if (!v) return ERROR_FILE_NOT_FOUND;
        type = v->type;
        bytes = v->data;
        return ERROR_SUCCESS;
    });
    if (r) return fail(LSTATUS(r));

    bool isString = type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
    if (isString) {
        // Whole UTF-16 units are taken, so an odd last byte is dropped: 5 stored bytes give 2
        // units.
        UnicodeString s(bytes.size() / 2, u'\0');
        std::memcpy(s.data(), bytes.data(), s.size() * 2);
        if (type == REG_EXPAND_SZ && expand) {
            // Expansion stops at the first null, as anything stored after it is not part of the
            // string.
            auto end = s.find(u'\0');
            s = ExpandEnvironment(UnicodeStringView(s).substr(0, end));
            type = REG_SZ;
        }
        // Terminated whatever was stored; a multi-string ends with an empty string.
        if (s.empty() || s.back() != u'\0') s.push_back(u'\0');
        // A multi-string holding just A gets one null above and a second here, giving 3 units. An
        // empty one becomes two nulls.
        if (type == REG_MULTI_SZ && (s.size() < 2 || s[s.size() - 2] != u'\0')) s.push_back(u'\0');
        bytes = StringBytes(s);
        // StringBytes adds a terminator of its own although s already ends with one, so the extra
        // unit is cut off: 3 units make 8 bytes, reduced to 6.
        bytes.resize(s.size() * 2);
    }
    // The type is tested after expansion, so an expanded string needs RRF_RT_REG_SZ. A type not
    // listed gets 0 and is refused even with RRF_RT_ANY.
    DWORD bit = type == REG_NONE        ? RRF_RT_REG_NONE
                : type == REG_SZ        ? RRF_RT_REG_SZ
                : type == REG_EXPAND_SZ ? RRF_RT_REG_EXPAND_SZ
                : type == REG_BINARY    ? RRF_RT_REG_BINARY
                : type == REG_DWORD     ? RRF_RT_REG_DWORD
                : type == REG_MULTI_SZ  ? RRF_RT_REG_MULTI_SZ
                : type == REG_QWORD     ? RRF_RT_REG_QWORD
                                        : 0;
    if (!(allowed & bit)) return fail(ERROR_UNSUPPORTED_TYPE);
    // RRF_RT_DWORD and RRF_RT_QWORD are combined masks that also admit REG_BINARY, so raw bytes
    // pass if they have the number's width. Three bytes requested as a DWORD are a mismatch.
    if (type == REG_BINARY && (allowed == RRF_RT_DWORD || allowed == RRF_RT_QWORD) &&
        bytes.size() != (allowed == RRF_RT_DWORD ? 4u : 8u))
        return fail(ERROR_DATATYPE_MISMATCH);
    if (typeOut) *typeOut = type;
    DWORD c = CopyValueOut(bytes, static_cast<BYTE*>(data), dataSize);
    return c ? fail(LSTATUS(c)) : ERROR_SUCCESS;
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName) {
    Target t;
    if (DWORD e = Resolve(key, t)) return LSTATUS(e);
    if (!Allowed(t, KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    return LSTATUS(Hive::Get(t.hive).Update([&](Key& root, bool& changed) -> DWORD {
        DWORD err = ERROR_SUCCESS;
        // Nothing is created for a deletion: a root missing from the file reads as empty, and the
        // value is then not found.
        Key* k = Locate(root, t, false, err);
        if (!k) return err;
        if (!k->RemoveValue(ValueNameOf(valueName))) return ERROR_FILE_NOT_FOUND;
        changed = true;
        return ERROR_SUCCESS;
    }));
}

namespace {

// Removes the key at t's path (below its parent). tree: also with sub-keys.
LSTATUS DeleteKeyAt(const Target& t, bool tree) {
    // This also keeps an empty path away from the size() - 1 and back() below.
    if (t.path.size() <= t.rootDepth) return ERROR_ACCESS_DENIED; // a root cannot be deleted
    return LSTATUS(Hive::Get(t.hive).Update([&](Key& root, bool& changed) -> DWORD {
        Key* parent = Walk(root, t.path, t.path.size() - 1, false);
        Key* k = parent ? parent->FindSubkey(t.path.back()) : nullptr;
        if (!k) return ERROR_FILE_NOT_FOUND;
        // Without tree, a key that still has sub-keys is refused; its values do not prevent
        // deletion.
        if (!tree && !k->subkeys.empty()) return ERROR_ACCESS_DENIED;
        parent->RemoveSubkey(t.path.back());
        changed = true;
        return ERROR_SUCCESS;
    }));
}

} // namespace

LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
    // Null is refused, but an empty string is accepted and names the key behind the handle itself.
    if (!subKey) return ERROR_INVALID_PARAMETER;
    Target t;
    if (DWORD e = Resolve(key, t)) return LSTATUS(e);
    if (DWORD e = AppendPath(subKey, t.path)) return LSTATUS(e);
    return DeleteKeyAt(t, false);
}

LSTATUS RegDeleteTreeW(HKEY key, LPCWSTR subKey) {
    Target t;
    if (DWORD e = Resolve(key, t)) return LSTATUS(e);
    if (subKey && *subKey) {
        std::size_t base = t.path.size();
        if (DWORD e = AppendPath(subKey, t.path)) return LSTATUS(e);
        if (t.path.size() > base) return DeleteKeyAt(t, true);
    }
    // The key itself stays; its sub-keys and values go.
    if (!Allowed(t, KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    return LSTATUS(Hive::Get(t.hive).Update([&](Key& root, bool& changed) -> DWORD {
        DWORD err = ERROR_SUCCESS;
        Key* k = Locate(root, t, false, err);
        if (!k) return err;
        // Taken before clearing, so emptying a key that is already empty does not count as a
        // change.
        changed = !k->subkeys.empty() || !k->values.empty();
        k->subkeys.clear();
        k->values.clear();
        return ERROR_SUCCESS;
    }));
}

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, DWORD* nameSize, DWORD*, LPWSTR keyClass,
                      DWORD* classSize, FILETIME* lastWriteTime) {
    if (!name || !nameSize) return ERROR_INVALID_PARAMETER;
    Target t;
    if (DWORD e = Resolve(key, t)) return LSTATUS(e);
    if (!Allowed(t, KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
    Hive& hive = Hive::Get(t.hive);
    DWORD r = hive.Read([&](Key& root) -> DWORD {
        DWORD err = ERROR_SUCCESS;
        Key* k = Locate(root, t, false, err);
        if (!k) return err;
        // The index is a position in the list at the time of this call. Removing keys between
        // calls can shift the rest, so a caller that deletes while enumerating may miss some.
        if (index >= k->subkeys.size()) return ERROR_NO_MORE_ITEMS;
        const UnicodeString& n = k->subkeys[index]->name;
        // On input nameSize counts the terminator, on output it does not: a key named Fonts needs
        // 6 and returns 5. Callers must therefore reset it before each call. When the buffer is
        // too short it is left unchanged.
        if (*nameSize < n.size() + 1) return ERROR_MORE_DATA;
        std::memcpy(name, n.c_str(), (n.size() + 1) * sizeof(WideChar));
        *nameSize = DWORD(n.size());
        return ERROR_SUCCESS;
    });
    if (r) return LSTATUS(r);
    // Keys have no class here, so an empty one is reported.
    if (keyClass && classSize && *classSize) keyClass[0] = 0;
    if (classSize) *classSize = 0;
    if (lastWriteTime) *lastWriteTime = hive.LastWriteTime();
    return ERROR_SUCCESS;
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, DWORD* valueNameSize, DWORD*, DWORD* type,
                      BYTE* data, DWORD* dataSize) {
    if (!valueName || !valueNameSize || (data && !dataSize)) return ERROR_INVALID_PARAMETER;
    Target t;
    if (DWORD e = Resolve(key, t)) return LSTATUS(e);
    if (!Allowed(t, KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    return LSTATUS(Hive::Get(t.hive).Read([&](Key& root) -> DWORD {
        DWORD err = ERROR_SUCCESS;
        Key* k = Locate(root, t, false, err);
        if (!k) return err;
        if (index >= k->values.size()) return ERROR_NO_MORE_ITEMS;
        const auto& v = k->values[index];
        if (*valueNameSize < v.name.size() + 1) return ERROR_MORE_DATA;
        std::memcpy(valueName, v.name.c_str(), (v.name.size() + 1) * sizeof(WideChar));
        *valueNameSize = DWORD(v.name.size());
        if (type) *type = v.type;
        // The name, its length and the type are already written if this returns ERROR_MORE_DATA,
        // so a retry must restore valueNameSize as well as enlarge the data buffer.
        return CopyValueOut(v.data, data, dataSize);
    }));
}

LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, DWORD* classSize, DWORD*, DWORD* subKeys,
                         DWORD* maxSubKeyLen, DWORD* maxClassLen, DWORD* values, DWORD* maxValueNameLen,
                         DWORD* maxValueLen, DWORD* securityDescriptor, FILETIME* lastWriteTime) {
    Target t;
    if (DWORD e = Resolve(key, t)) return LSTATUS(e);
    if (!Allowed(t, KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    Hive& hive = Hive::Get(t.hive);
    DWORD r = hive.Read([&](Key& root) -> DWORD {
        DWORD err = ERROR_SUCCESS;
        Key* k = Locate(root, t, false, err);
        if (!k) return err;
        // Name lengths are in characters without the terminator, so a buffer for the enumeration
        // calls needs one more; data lengths are in bytes. A key with no entries gives zeros.
        DWORD maxKey = 0, maxName = 0, maxData = 0;
        for (auto& s : k->subkeys)
            maxKey = std::max(maxKey, DWORD(s->name.size()));
        for (auto& v : k->values) {
            maxName = std::max(maxName, DWORD(v.name.size()));
            maxData = std::max(maxData, DWORD(v.data.size()));
        }
        if (subKeys) *subKeys = DWORD(k->subkeys.size());
        if (maxSubKeyLen) *maxSubKeyLen = maxKey;
        if (values) *values = DWORD(k->values.size());
        if (maxValueNameLen) *maxValueNameLen = maxName;
        if (maxValueLen) *maxValueLen = maxData;
        return ERROR_SUCCESS;
    });
    if (r) return LSTATUS(r);
    if (keyClass && classSize && *classSize) keyClass[0] = 0;
    if (classSize) *classSize = 0;
    if (maxClassLen) *maxClassLen = 0;
    if (securityDescriptor) *securityDescriptor = 0;
    // This is the time of the whole hive, so a write to another key in it can move this value too.
    if (lastWriteTime) *lastWriteTime = hive.LastWriteTime();
    return ERROR_SUCCESS;
}
