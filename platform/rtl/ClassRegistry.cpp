/*
 * Keeps one process-wide map from names to classes, which registration fills and lookup reads.
 * Class names and aliases share the map and the same insertion path, so an alias can clash with a
 * class name just as two classes can. Each access takes the table's mutex, and lookups return the
 * class pointer itself.
 */
#include "platform/rtl/ClassRegistry.h"

#include "platform/rtl/AsciiText.h"
#include "platform/rtl/SysUtils.h"

#include <map>
#include <mutex>

namespace {

// Orders names by folded characters, then by length, so "TEdit" and "tedit" are one key and
// "TEdit" sorts before "TEditor".
struct NoCaseLess {
    bool operator()(const UnicodeString& a, const UnicodeString& b) const {
        const std::size_t n = std::min(a.size(), b.size());
        for (std::size_t i = 0; i < n; ++i)
            if (rtl::AsciiUpper(a[i]) != rtl::AsciiUpper(b[i]))
                return rtl::AsciiUpper(a[i]) < rtl::AsciiUpper(b[i]);
        return a.size() < b.size();
    }
};

struct ClassTable {
    std::mutex lock;
    std::map<UnicodeString, TClass, NoCaseLess> byName;
};

ClassTable& TheClassTable() {
    static ClassTable* r = new ClassTable(); // outlives every library's finalization
    return *r;
}

// An existing entry stays untouched: emplace only reports it, and the call fails just when it
// holds another class.
void Add(TClass cls, UnicodeStringView name) {
    ClassTable& r = TheClassTable();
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

// Removes the class under its own name and its aliases, hence the walk over values instead of a
// lookup by key.
void UnRegisterClass(TClass cls) {
    ClassTable& r = TheClassTable();
    std::lock_guard g(r.lock);
    for (auto it = r.byName.begin(); it != r.byName.end();)
        it = it->second == cls ? r.byName.erase(it) : std::next(it);
}

TClass GetClass(UnicodeStringView name) {
    ClassTable& r = TheClassTable();
    std::lock_guard g(r.lock);
    auto it = r.byName.find(UnicodeString(name));
    return it == r.byName.end() ? nullptr : it->second;
}

TClass FindClass(UnicodeStringView name) {
    TClass c = GetClass(name);
    if (!c) throw EClassNotFound(u"Class " + UnicodeString(name) + u" not found");
    return c;
}
