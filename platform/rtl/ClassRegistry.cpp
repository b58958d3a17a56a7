#include "platform/rtl/ClassRegistry.h"

#include "platform/rtl/SysUtils.h"

#include <map>
#include <mutex>

namespace {

struct NoCaseLess {
    static char16_t Up(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }
    bool operator()(const UnicodeString& a, const UnicodeString& b) const {
        const std::size_t n = std::min(a.size(), b.size());
        for (std::size_t i = 0; i < n; ++i)
            if (Up(a[i]) != Up(b[i])) return Up(a[i]) < Up(b[i]);
        return a.size() < b.size();
    }
};

struct Registry {
    std::mutex lock;
    std::map<UnicodeString, TClass, NoCaseLess> byName;
};

Registry& TheRegistry() {
    static Registry* r = new Registry(); // outlives every library's finalization
    return *r;
}

void Add(TClass cls, UnicodeStringView name) {
    Registry& r = TheRegistry();
    std::lock_guard g(r.lock);
    auto [it, inserted] = r.byName.emplace(UnicodeString(name), cls);
    if (!inserted && it->second != cls)
        throw EFilerError(u"A class named " + UnicodeString(name) + u" already exists");
}

} // namespace

void RegisterClass(TClass cls) {
    if (cls) Add(cls, cls->Name());
}

void RegisterClasses(std::initializer_list<TClass> classes) {
    for (TClass c : classes)
        RegisterClass(c);
}

void RegisterClassAlias(TClass cls, UnicodeStringView alias) {
    if (cls) Add(cls, alias);
}

void UnRegisterClass(TClass cls) {
    Registry& r = TheRegistry();
    std::lock_guard g(r.lock);
    for (auto it = r.byName.begin(); it != r.byName.end();)
        it = it->second == cls ? r.byName.erase(it) : std::next(it);
}

TClass GetClass(UnicodeStringView name) {
    Registry& r = TheRegistry();
    std::lock_guard g(r.lock);
    auto it = r.byName.find(UnicodeString(name));
    return it == r.byName.end() ? nullptr : it->second;
}

TClass FindClass(UnicodeStringView name) {
    TClass c = GetClass(name);
    if (!c) throw EClassNotFound(u"Class " + UnicodeString(name) + u" not found");
    return c;
}
