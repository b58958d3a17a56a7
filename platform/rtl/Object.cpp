/*
 * Implements run-time class identity, creation by class reference, interface lookup and
 * destruction. A class is identified by the address of its record, and records link to their
 * parents up to TObject, whose parent is null.
 */
#include "platform/rtl/Object.h"

#include "platform/rtl/Interfaces.h"
#include "platform/rtl/TypInfo.h"

namespace {
char16_t AsciiUpper(char16_t c) {
    return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
}
} // namespace

bool TClassInfo::InheritsFrom(TClass ancestor) const {
    // The walk starts at the class itself, so a class inherits from itself; a null ancestor never
    // matches.
    for (TClass c = this; c; c = c->parent_)
        if (c == ancestor) return true;
    return false;
}

bool TClassInfo::ClassNameIs(UnicodeStringView name) const {
    if (name.size() != name_.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (AsciiUpper(name[i]) != AsciiUpper(name_[i])) return false;
    return true;
}

TObject* TClassInfo::NewInstance(const TCreateArgs& args) const {
    if (!factory_) return nullptr;
    TObject* obj = factory_(args);
    if (!obj) return nullptr;
    try {
        obj->AfterConstruction();
    } catch (...) {
        // Deletes directly, so BeforeDestruction does not run for an object whose
        // AfterConstruction threw.
        delete obj;
        throw;
    }
    return obj;
}

const rtl::TPropTable& TClassInfo::Properties() const {
    // The nearest class with its own table answers for those below it.
    if (props_) return props_();
    if (parent_) return parent_->Properties();
    return rtl::TPropTable::Empty();
}

TClass TObject::ClassId() {
    static const TClassInfo info(u"TObject", nullptr, &rtl::DefaultFactory<TObject>);
    return &info;
}

bool TObject::GetInterface(const TGUID& iid, void** obj) {
    if (!obj) return false;
    void* p = GetInterfaceEntry(iid);
    *obj = p;
    if (!p) return false;
    // Every interface has IUnknown as its first base, so its pointer is an IUnknown pointer.
    static_cast<IUnknown*>(p)->AddRef();
    return true;
}

void* TObject::GetInterfaceEntry(const TGUID&) {
    return nullptr;
}

void rtl::Free(TObject* obj) {
    if (!obj) return;
    // Runs while the object is still whole, so overrides in derived classes are reached.
    obj->BeforeDestruction();
    delete obj;
}
