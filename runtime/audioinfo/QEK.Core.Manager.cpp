// The tags manager: the registry of container classes and tag names, and the search for the
// container of a file.

#include "runtime/audioinfo/QEK.Core.h"

#include "runtime/foundation/VUX.FileUtils.h"

#include <algorithm>
#include <mutex>

ZOLV_CLASS_IMPL(TQEKTagsManager)

namespace {

// One registration waiting for the manager: a container class when Class is set, otherwise a tag
// name. TagName is kept as a pointer until it is applied, so the text must live that long, as a
// literal does.
struct TPendingRegistration {
    Integer Order;
    TQEKTagsContainerClass Class;
    const char16_t* TagName;
};

// Shared by the registration objects and the manager. While Manager is null, registrations collect
// in Pending; afterwards they go straight to the manager. Lock guards both fields.
struct TRegistrations {
    std::mutex Lock;
    std::vector<TPendingRegistration> Pending;
    TQEKTagsManager* Manager = nullptr;
};

TRegistrations& Registrations() {
    // Built on first use, so registration objects in other source files can run their constructors
    // in whatever order. It is complete before the manager's own static is, and so is destroyed
    // after it, which lets the manager's destructor still take Lock.
    static TRegistrations r;
    return r;
}

// Runs with Lock held, and the mutex is not recursive: RegisterContainer and RegisterTag must not
// add registrations themselves.
void Apply(TQEKTagsManager* m, const TPendingRegistration& r) {
    if (r.Class)
        m->RegisterContainer(r.Class);
    else
        m->RegisterTag(r.TagName);
}

// Order counts only for entries that are still pending; once the manager exists, a class is
// appended after those already there.
void AddRegistration(const TPendingRegistration& r) {
    TRegistrations& regs = Registrations();
    std::lock_guard lock(regs.Lock);
    if (regs.Manager)
        Apply(regs.Manager, r);
    else
        regs.Pending.push_back(r);
}

TQEKTagsManager* MakeManager() {
    auto* m = new TQEKTagsManager();
    TRegistrations& regs = Registrations();
    std::lock_guard lock(regs.Lock);
    // The order of the classes is the order in which a search tries them, so it must not depend on
    // which static constructor ran first. Equal Order values keep their order of arrival.
    std::stable_sort(regs.Pending.begin(), regs.Pending.end(),
                     [](const auto& a, const auto& b) { return a.Order < b.Order; });
    for (const auto& r : regs.Pending)
        Apply(m, r);
    regs.Pending.clear();
    // Set under the same lock that emptied Pending, so a registration from another thread lands
    // either in the sorted batch or directly in the manager, and is not lost between.
    regs.Manager = m;
    return m;
}

// Tells whether a search in the given mode should try this class. The two extension modes share
// one test, because the caller has already cut ext to the single or double form.
bool IsCandidate(TQEKTagsContainerClass cls, TQEKTagsManagerSearchMode mode, const UnicodeString& ext) {
    const TQEKTagsContainerAttributes a = cls->Attributes();
    switch (mode) {
    case msmByExt:
    case msmByDoubleExt:
        return !ext.empty() && WideIsOurFileEx(cls->SupportsExts(), ext);
    case msmByContent:
        return a.Contains(tcaCanCheckByContent);
    case msmByContentForced:
        // The exact complement of msmByContent: the classes that do not claim to recognise a file
        // by its bytes.
        return !a.Contains(tcaCanCheckByContent);
    case msmByUserData:
        return a.Contains(tcaVirtual);
    }
    return false;
}

} // namespace

TQEKTagsRegistration::TQEKTagsRegistration(Integer order, TQEKTagsContainerClass cls) {
    AddRegistration({order, cls, nullptr});
}

TQEKTagsRegistration::TQEKTagsRegistration(Integer order, const char16_t* tagName) {
    AddRegistration({order, nullptr, tagName});
}

TQEKTagsManager* TagsManager() {
    static const std::unique_ptr<TQEKTagsManager> instance(MakeManager());
    return instance.get();
}

TQEKTagsManager::TQEKTagsManager() : tagNames_(std::make_unique<TVUXStringList>()) {}

TQEKTagsManager::~TQEKTagsManager() {
    TRegistrations& regs = Registrations();
    std::lock_guard lock(regs.Lock);
    // Only the manager that registrations go to is unhooked; the end of another instance leaves it
    // in place.
    if (regs.Manager == this) regs.Manager = nullptr;
}

// Appends without a check for duplicates: a class registered twice is tried twice, and
// UnregisterContainer removes one occurrence per call.
void TQEKTagsManager::RegisterContainer(TQEKTagsContainerClass cls) {
    if (cls) containers_.push_back(cls);
}

void TQEKTagsManager::UnregisterContainer(TQEKTagsContainerClass cls) {
    const auto it = std::find(containers_.begin(), containers_.end(), cls);
    if (it != containers_.end()) containers_.erase(it);
}

TQEKTagsContainerClass TQEKTagsManager::GetContainer(Integer index) const {
    return index >= 0 && index < GetContainerCount() ? containers_[std::size_t(index)] : nullptr;
}

void TQEKTagsManager::RegisterTag(const UnicodeString& name) {
    if (tagNames_->IndexOf(name) >= 0) return;
    tagNames_->Add(name);
    // Sorted after each new name, so an index passed to GetTagName can mean another name after a
    // registration.
    tagNames_->SortLogical();
}

UnicodeString TQEKTagsManager::GetTagName(Integer index) const {
    return tagNames_->GetString(index);
}

Integer TQEKTagsManager::GetTagNameCount() const {
    return tagNames_->Count();
}

// The lists are joined as they are, with no separator added and repeated extensions kept, so each
// class's list has to bring its own separators.
UnicodeString TQEKTagsManager::GetSupportExts() const {
    UnicodeString s;
    for (const auto cls : containers_)
        s += cls->SupportsExts();
    return s;
}

UnicodeString TQEKTagsManager::GetSupportExtsForEditing() const {
    UnicodeString s;
    for (const auto cls : containers_)
        if (!cls->Attributes().Contains(tcaReadOnly)) s += cls->SupportsExts();
    return s;
}

UnicodeString TQEKTagsManager::GetSupportExtsWith(Integer attribute) const {
    UnicodeString s;
    // Checked before the cast to the enumeration; a number outside 0 to 7 gives an empty string.
    if (attribute < 0 || attribute > 7) return s;
    for (const auto cls : containers_)
        if (cls->Attributes().Contains(TQEKTagsContainerAttribute(attribute))) s += cls->SupportsExts();
    return s;
}

// One pass over the classes in a single mode: the first candidate that creates a container with
// Loaded set wins, and later ones are not asked. On false, container is null, whatever it held
// before.
bool TQEKTagsManager::TryToCreate(std::unique_ptr<TQEKTagsContainer>& container,
                                  const UnicodeString& fileName, const TQEKTagsContainerCreateProc& create,
                                  TQEKTagsManagerSearchMode mode) const {
    container.reset();
    const UnicodeString ext = WideExtractFileExt(fileName, mode == msmByDoubleExt);
    for (const auto cls : containers_) {
        if (!IsCandidate(cls, mode, ext)) continue;
        try {
            auto c = create(cls);
            // A container that was created but did not load is dropped here, and the search goes
            // on.
            if (c && c->Loaded) {
                container = std::move(c);
                return true;
            }
        } catch (const std::exception&) {
            // A reader that fails is one that does not recognise the file: try the next class.
        }
    }
    return false;
}

bool TQEKTagsManager::TryToCreate(std::unique_ptr<TQEKTagsContainer>& container,
                                  const UnicodeString& fileName,
                                  const TQEKTagsContainerCreateProc& create) const {
    // The longer extension is the more specific one, so it goes first. After that the order is
    // extension, content, user data; a class that failed by extension can be tried again by
    // content.
    if (WideIsDoubleExtFile(fileName) && TryToCreate(container, fileName, create, msmByDoubleExt))
        return true;
    for (const auto mode : {msmByExt, msmByContent, msmByUserData})
        if (TryToCreate(container, fileName, create, mode)) return true;
    return false;
}

bool TQEKTagsManager::Find(const UnicodeString& fileName, std::unique_ptr<TQEKTagsContainer>& container,
                           TObject* userData) const {
    return TryToCreate(container, fileName, [&](TQEKTagsContainerClass cls) {
        return TQEKTagsContainer::Create(cls, fileName, userData);
    });
}

// An empty hint has no extension to match, so the search then rests on content and user data. The
// forced pass comes last, and only if the caller asks for it, since it tries classes that do not
// claim to know their own content.
bool TQEKTagsManager::Find(TStream* stream, std::unique_ptr<TQEKTagsContainer>& container, TObject* userData,
                           const UnicodeString& fileNameHint, bool probeContent) const {
    const TQEKTagsContainerCreateProc create = [&](TQEKTagsContainerClass cls) {
        return TQEKTagsContainer::Create(cls, stream, userData);
    };
    if (TryToCreate(container, fileNameHint, create)) return true;
    return probeContent && fileNameHint.empty() &&
           TryToCreate(container, fileNameHint, create, msmByContentForced);
}

bool TQEKTagsManager::GetInfo(const UnicodeString& fileName, std::unique_ptr<TQEKTag>& tag) const {
    tag.reset();
    std::unique_ptr<TQEKTagsContainer> container;
    if (!Find(fileName, container, nullptr)) return false;
    tag = std::make_unique<TQEKTag>();
    container->GetMixedInfo(tag.get());
    return true;
}

bool TQEKTagsManager::GetInfo(TStream* stream, std::unique_ptr<TQEKTag>& tag,
                              const UnicodeString& fileNameHint) const {
    tag.reset();
    std::unique_ptr<TQEKTagsContainer> container;
    // Passes false for probeContent, so a stream without a hint is not offered to the classes
    // outside the content check.
    if (!Find(stream, container, nullptr, fileNameHint, false)) return false;
    tag = std::make_unique<TQEKTag>();
    container->GetMixedInfo(tag.get());
    return true;
}
