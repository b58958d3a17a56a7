/*
 * Keeps one process-wide table of the resource arrays that loaded modules register, and answers
 * lookups from it. A registration object adds its array on construction and takes it out on
 * destruction, and the lookups scan the table under the same lock. Names and types become
 * ResourceId values first, so that ids and texts compare by one rule. The table holds pointers
 * only; the entries and bytes remain in the module.
 */
#include "platform/rtl/Resources.h"

#include "platform/rtl/AsciiText.h"
#include "platform/rtl/SysUtils.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/auxv.h>

#include <mutex>
#include <vector>

namespace {

struct Registered {
    HINSTANCE module;
    const rtl::ResourceEntry* entries;
    std::size_t count;
};

struct ResourceTable {
    std::mutex lock;
    std::vector<Registered> modules;
};

// Built on first use and never destroyed: registrations of other modules may be withdrawn
// after this library's own static objects are gone.
ResourceTable& TheResourceTable() {
    static ResourceTable* r = new ResourceTable;
    return *r;
}

} // namespace

namespace rtl {

ResourceId::ResourceId(const WideChar* nameOrId) {
    const auto value = reinterpret_cast<std::uintptr_t>(nameOrId);
    // Tested before anything reads through the pointer, since an id is no address. Null counts as
    // id 0.
    if (value < 0x10000) {
        id_ = static_cast<Word>(value);
        isId_ = true;
        return;
    }
    *this = ResourceId(UnicodeStringView(nameOrId));
}

ResourceId::ResourceId(UnicodeStringView name) {
    // At most five digits follow the "#", so v cannot pass 99999 and the arithmetic cannot
    // overflow. "#10" becomes id 10, while "#65536" fails the range test below and stays a text.
    if (name.size() > 1 && name.size() <= 6 && name[0] == u'#') {
        unsigned v = 0;
        bool digits = true;
        for (size_t i = 1; i < name.size() && digits; ++i) {
            digits = name[i] >= u'0' && name[i] <= u'9';
            v = v * 10 + (name[i] - u'0');
        }
        if (digits && v < 0x10000) {
            id_ = static_cast<Word>(v);
            isId_ = true;
            return;
        }
    }
    name_.reserve(name.size());
    for (WideChar c : name)
        name_ += rtl::AsciiUpper(c);
}

UnicodeString ResourceId::Text() const {
    if (!isId_) return name_;
    const std::string s = "#" + std::to_string(id_);
    return UnicodeString(s.begin(), s.end());
}

bool ResourceId::operator==(const ResourceId& other) const {
    return isId_ == other.isId_ && (isId_ ? id_ == other.id_ : name_ == other.name_);
}

ResourceRegistration::ResourceRegistration(const ResourceEntry* entries, std::size_t count)
    : entries_(entries) {
    ResourceTable& r = TheResourceTable();
    // The module is derived from where the array itself lies, so the entries must be static data
    // of the module that registers them.
    const HINSTANCE module = ModuleHandleOf(entries);
    std::lock_guard<std::mutex> hold(r.lock);
    r.modules.push_back({module, entries, count});
}

ResourceRegistration::~ResourceRegistration() {
    ResourceTable& r = TheResourceTable();
    std::lock_guard<std::mutex> hold(r.lock);
    // The array's address identifies the registration, so other arrays of the same module stay
    // registered.
    for (auto it = r.modules.begin(); it != r.modules.end(); ++it)
        if (it->entries == entries_) {
            r.modules.erase(it);
            break;
        }
}

const ResourceEntry* FindResourceEntry(HINSTANCE module, const ResourceId& name, const ResourceId& type) {
    if (!module) module = MainInstance();
    ResourceTable& r = TheResourceTable();
    std::lock_guard<std::mutex> hold(r.lock);
    for (const Registered& m : r.modules) {
        if (m.module != module) continue;
        for (std::size_t i = 0; i < m.count; ++i) {
            const ResourceEntry& e = m.entries[i];
            // Each entry's text goes through ResourceId, so a stored "#10" matches RT_RCDATA. The
            // first match in registration order wins. The result points into the module's array,
            // not into the table, so it outlasts the lock and later registrations.
            if (ResourceId(e.type) == type && ResourceId(e.name) == name) return &e;
        }
    }
    return nullptr;
}

bool FindResourceData(HINSTANCE module, const ResourceId& name, const ResourceId& type, ResourceData& out) {
    // On failure out keeps what the caller had in it.
    const ResourceEntry* e = FindResourceEntry(module, name, type);
    if (!e) return false;
    out.data = e->data;
    out.size = e->size;
    return true;
}

std::vector<const ResourceEntry*> ModuleResourceEntries(HINSTANCE module) {
    if (!module) module = MainInstance();
    std::vector<const ResourceEntry*> all;
    ResourceTable& r = TheResourceTable();
    std::lock_guard<std::mutex> hold(r.lock);
    for (const Registered& m : r.modules)
        if (m.module == module)
            for (std::size_t i = 0; i < m.count; ++i)
                all.push_back(&m.entries[i]);
    return all;
}

ResourceData LoadResourceData(HINSTANCE module, const ResourceId& name, const ResourceId& type) {
    ResourceData d;
    if (!FindResourceData(module, name, type, d))
        throw EResNotFound(u"Resource " + name.Text() + u" not found");
    return d;
}

HINSTANCE ModuleHandleOf(const void* address) {
    Dl_info info{};
    if (!address || !dladdr(address, &info)) return nullptr;
    return info.dli_fbase;
}

HINSTANCE MainInstance() {
    // The program's entry point lies in the program's own image.
    static HINSTANCE main = ModuleHandleOf(reinterpret_cast<const void*>(getauxval(AT_ENTRY)));
    return main;
}

HINSTANCE ModuleHandleFromDlopen(void* dlHandle) {
    link_map* map = nullptr;
    if (!dlHandle || dlinfo(dlHandle, RTLD_DI_LINKMAP, &map) != 0 || !map) return nullptr;
    // l_ld points at the library's dynamic section, which lies inside its image, so this gives the
    // same base address as ModuleHandleOf does for the library's own data. The handles therefore
    // compare equal in lookups.
    return ModuleHandleOf(map->l_ld);
}

} // namespace rtl
