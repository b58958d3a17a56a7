#pragma once
// Named resources compiled into a module. The build turns files into byte arrays
// (zolv_add_resources in cmake/ZolvResources.cmake); each module's generated source registers its
// entries when the module is loaded and withdraws them when it is unloaded. Lookup is by
// (module, name, type): names and string types compare ignoring ASCII case, integer ids (the
// platform's MAKEINTRESOURCE form, "#10" as text) by value.
//
// A module handle (HINSTANCE/HMODULE) is the module's load address, as on Windows: HInstance()
// in the module's own code, rtl::MainInstance() for the program, ModuleHandleFromDlopen for a
// library opened with dlopen. A null module means the program.
//
// Threading: registration and lookup may run on any thread (one lock); resource bytes are
// read-only and stay valid while their module is loaded.

#include "platform/rtl/System.h"

#include <cstddef>
#include <vector>

using HINSTANCE = void*;
using HMODULE = void*;

#ifndef MAKEINTRESOURCEW
#define MAKEINTRESOURCEW(i)                                                                                  \
    (reinterpret_cast<const WideChar*>(static_cast<std::uintptr_t>(static_cast<Word>(i))))
#endif
#ifndef RT_RCDATA
#define RT_CURSOR MAKEINTRESOURCEW(1)
#define RT_BITMAP MAKEINTRESOURCEW(2)
#define RT_ICON MAKEINTRESOURCEW(3)
#define RT_MENU MAKEINTRESOURCEW(4)
#define RT_DIALOG MAKEINTRESOURCEW(5)
#define RT_STRING MAKEINTRESOURCEW(6)
#define RT_ACCELERATOR MAKEINTRESOURCEW(9)
#define RT_RCDATA MAKEINTRESOURCEW(10)
#define RT_GROUP_CURSOR MAKEINTRESOURCEW(12)
#define RT_GROUP_ICON MAKEINTRESOURCEW(14)
#define RT_VERSION MAKEINTRESOURCEW(16)
#define RT_HTML MAKEINTRESOURCEW(23)
#endif

namespace rtl {

// A resource name or type: a text, or an integer id below 65536.
class ResourceId {
public:
    // A pointer value below 65536 is an integer id (MAKEINTRESOURCE); "#n" is the id n.
    ResourceId(const WideChar* nameOrId);
    ResourceId(UnicodeStringView name);
    ResourceId(const UnicodeString& name) : ResourceId(UnicodeStringView(name)) {}
    ResourceId(Word id) : id_(id), isId_(true) {}
    ResourceId(int id) : id_(static_cast<Word>(id)), isId_(true) {}

    bool IsId() const { return isId_; }
    Word Id() const { return id_; }
    const UnicodeString& Name() const { return name_; } // upper-cased
    // "NAME" or "#10", for messages.
    UnicodeString Text() const;
    bool operator==(const ResourceId& other) const;

private:
    UnicodeString name_;
    Word id_ = 0;
    bool isId_ = false;
};

// One compiled resource (the generated sources hold arrays of these).
struct ResourceEntry {
    const char16_t* name; // a text, or "#n"
    const char16_t* type;
    const unsigned char* data;
    std::size_t size;
};

// Registers a module's entries for its lifetime; the generated source holds one.
class ResourceRegistration {
public:
    ResourceRegistration(const ResourceEntry* entries, std::size_t count);
    ~ResourceRegistration();
    ResourceRegistration(const ResourceRegistration&) = delete;
    ResourceRegistration& operator=(const ResourceRegistration&) = delete;

private:
    const ResourceEntry* entries_;
};

struct ResourceData {
    const Byte* data = nullptr;
    std::size_t size = 0;
};

// False when the module has no such resource.
bool FindResourceData(HINSTANCE module, const ResourceId& name, const ResourceId& type, ResourceData& out);
// The module's entry of the resource, or null; it stays valid while the module is loaded.
const ResourceEntry* FindResourceEntry(HINSTANCE module, const ResourceId& name, const ResourceId& type);
// Every resource entry the module registered, in the order of its tables (a snapshot: the entries
// stay valid while the module is loaded).
std::vector<const ResourceEntry*> ModuleResourceEntries(HINSTANCE module);
// EResNotFound "Resource %s not found" when missing.
ResourceData LoadResourceData(HINSTANCE module, const ResourceId& name, const ResourceId& type);

// The load address of the module that holds an address; null when it is in none.
HINSTANCE ModuleHandleOf(const void* address);
HINSTANCE MainInstance();
// The module handle of a library opened with dlopen (null for a bad handle).
HINSTANCE ModuleHandleFromDlopen(void* dlHandle);

} // namespace rtl

namespace {
// This module's handle: the function is internal to each translation unit, so its anchor lies in
// the module that calls it.
inline HINSTANCE HInstance() {
    static const char anchor = 0;
    return rtl::ModuleHandleOf(&anchor);
}
} // namespace
