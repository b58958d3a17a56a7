// FindResourceW and friends, EnumResourceNamesW and LoadStringW over the run-time library's
// resource table.

#include "platform/win/WinResources.h"

#include "platform/rc/ResourceTemplates.h"
#include "platform/rtl/Resources.h"

#include <algorithm>

namespace {

// The predefined RT_STRING type, under which string tables are stored in blocks of 16.
constexpr Word kStringType = 6;

// Turns a handle back into its table entry. The handle is the entry's own address, so it is only
// compared with the addresses in the module's table, and a handle that belongs to another module
// gives null without being dereferenced.
const rtl::ResourceEntry* EntryOf(HINSTANCE module, HRSRC resource) {
    if (!resource) return nullptr;
    const auto* want = reinterpret_cast<const rtl::ResourceEntry*>(resource);
    const std::vector<const rtl::ResourceEntry*> all = rtl::ModuleResourceEntries(module);
    return std::find(all.begin(), all.end(), want) != all.end() ? want : nullptr;
}

// Called after a failed lookup, to tell a missing type from a missing name.
bool HasType(HINSTANCE module, const rtl::ResourceId& type) {
    for (const rtl::ResourceEntry* e : rtl::ModuleResourceEntries(module))
        if (rtl::ResourceId(e->type) == type) return true;
    return false;
}

} // namespace

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
    if (!name || !type) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const HINSTANCE m = win::ResourceModule(module);
    const rtl::ResourceId t(type);
    const rtl::ResourceEntry* e = rtl::FindResourceEntry(m, rtl::ResourceId(name), t);
    if (!e) {
        SetLastError(HasType(m, t) ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
        return nullptr;
    }
    // The entry's address serves as the handle; EntryOf later recognises it by that address.
    return reinterpret_cast<HRSRC>(const_cast<rtl::ResourceEntry*>(e));
}

// Takes type before name, the reverse of FindResourceW; the language is ignored.
HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD) {
    return FindResourceW(module, name, type);
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
    const rtl::ResourceEntry* e = EntryOf(win::ResourceModule(module), resource);
    if (!e) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    // Points straight at the entry's data without a copy, so LockResource can hand the same
    // pointer on and FreeResource has nothing to release.
    return const_cast<unsigned char*>(e->data);
}

LPVOID LockResource(HGLOBAL data) {
    return data;
}

DWORD SizeofResource(HMODULE module, HRSRC resource) {
    const rtl::ResourceEntry* e = EntryOf(win::ResourceModule(module), resource);
    if (!e) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return 0;
    }
    return DWORD(e->size);
}

// Zero is this call's success value.
BOOL FreeResource(HGLOBAL) {
    return 0;
}

BOOL EnumResourceNamesW(HMODULE module, LPCWSTR type, ENUMRESNAMEPROCW proc, LONG_PTR param) {
    if (!type || !proc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const rtl::ResourceId t(type);
    bool any = false;
    for (const rtl::ResourceEntry* e : rtl::ModuleResourceEntries(win::ResourceModule(module))) {
        if (!(rtl::ResourceId(e->type) == t)) continue;
        any = true;
        const rtl::ResourceId name(e->name);
        UnicodeString text = name.Name();
        // A numeric name travels in the pointer value itself, as MAKEINTRESOURCE does. A textual
        // one points into the local string, so proc must copy it to keep it.
        LPWSTR n = name.IsId() ? reinterpret_cast<LPWSTR>(std::uintptr_t(name.Id())) : text.data();
        if (!proc(module, type, n, param)) {
            SetLastError(ERROR_RESOURCE_ENUM_USER_STOP);
            return 0;
        }
    }
    if (!any) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return 0;
    }
    return 1;
}

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int size) {
    if (!buffer || size < 0 || id > 0xFFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const char16_t* text = nullptr;
    std::size_t length = 0;
    // Strings lie in blocks of 16 numbered from 1: id 100 is in block 100 / 16 + 1 = 7, at index
    // 100 % 16 = 4.
    const rtl::ResourceEntry* e = rtl::FindResourceEntry(
        win::ResourceModule(instance), rtl::ResourceId(Word(id / 16 + 1)), rtl::ResourceId(kStringType));
    // An empty slot counts as a missing string.
    if (!e || !rc::ReadBlockString(e->data, e->size, id % 16, &text, &length) || length == 0) {
        if (size > 0) buffer[0] = 0;
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    // With size 0, buffer is really the address of a pointer, which receives the string in place;
    // the returned length bounds it.
    if (size == 0) {
        *reinterpret_cast<const char16_t**>(buffer) = text;
        return int(length);
    }
    // One place is kept for the terminator: size 5 and a string of 10 copy 4 characters and return
    // 4.
    const std::size_t n = std::min(length, std::size_t(size - 1));
    std::copy(text, text + n, buffer);
    buffer[n] = 0;
    return int(n);
}
