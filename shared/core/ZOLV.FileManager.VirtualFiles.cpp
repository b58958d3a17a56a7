/*
 * Splits "container:part" addresses, supplies the shared behaviour of virtual files and expanders,
 * and keeps expanded containers for later lookups. TZOLVFileURI decides what counts as a virtual
 * address, and the rest relies on it: a file container files its tracks under the part, and the
 * cache finds the container by the text before the separator. An expander's DoExpand produces the
 * list of virtual files from which a TZOLVFileContainer can be built, and the cache then returns
 * tracks by their full address. The API methods catch exceptions and report them as failures.
 */
#include "shared/core/ZOLV.FileManager.VirtualFiles.h"

#include "runtime/foundation/VUX.FileUtils.h"
#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.FileInfo.Adapter.h"

#include <deque>

ZOLV_CLASS_IMPL(TZOLVCustomVirtualFile)
ZOLV_CLASS_IMPL(TZOLVFileContainer)
ZOLV_CLASS_IMPL(TZOLVCustomFileExpander)

namespace {
bool IsPathChar(WideChar c) {
    return c == u'/' || c == u':' || c == u'\\';
}

} // namespace

// --- TZOLVFileURI -----------------------------------------------------------------------------

bool TZOLVFileURI::CheckURI(const UnicodeString& name, Integer& separator) {
    // For "disc.cue:3" the last ':' is at index 8, so separator becomes 9. It is set before the
    // remaining tests, so a false result can still come with a non-zero position.
    separator = 0;
    if (IsUrlFileName(name)) return false;
    const std::size_t last = name.rfind(u':');
    if (last == UnicodeString::npos) return false;
    separator = Integer(last) + 1;
    // Besides refusing an empty container or part, this keeps the two neighbour reads below within
    // the string.
    if (last == 0 || last + 1 >= name.size()) return false;
    // A name such as "C:\a.wav" is refused here by the '\' after the colon. The text tests come
    // first so that the file system is asked only about names that look like an address.
    if (IsPathChar(name[last - 1]) || IsPathChar(name[last + 1])) return false;
    // A name that exists as it is stays a plain name.
    return WideFileGetAttr(name) == -1;
}

bool TZOLVFileURI::IsVirtual(const UnicodeString& name) {
    Integer separator;
    return CheckURI(name, separator);
}

bool TZOLVFileURI::Parse(const UnicodeString& name, UnicodeString& container, UnicodeString& part) {
    Integer separator;
    if (!CheckURI(name, separator)) return false;
    // With separator 9, "disc.cue:3" gives characters 0 to 7 as "disc.cue" and everything from
    // index 9 as "3". The container must not be the same string as name, because part is cut from
    // name after container has been written.
    container = name.substr(0, std::size_t(separator - 1));
    part = name.substr(std::size_t(separator));
    return true;
}

bool TZOLVFileURI::Parse(const UnicodeString& name, UnicodeString& container) {
    UnicodeString part;
    return Parse(name, container, part);
}

UnicodeString TZOLVFileURI::GetContainerFileName(const UnicodeString& name) {
    UnicodeString container;
    return Parse(name, container) ? container : name;
}

// --- TZOLVCustomVirtualFile -------------------------------------------------------------------

TZOLVCustomVirtualFile::TZOLVCustomVirtualFile() = default;

HRESULT TZOLVCustomVirtualFile::DoGetValueAsFloat(Integer propID, double& value) {
    switch (propID) {
    case ZOLV_VIRTUALFILE_CLIPSTART:
        // A negative start means that none is set, which the caller sees as a failure and not as a
        // time.
        if (clipStart_ < 0) return E_FAIL;
        value = clipStart_;
        return S_OK;
    case ZOLV_VIRTUALFILE_CLIPFINISH:
        // A finish counts only when it lies after the start. The defaults, both -1, fail here, and
        // so does a clip of zero length; start 0 with finish 12.5 succeeds.
        if (clipFinish_ <= clipStart_) return E_FAIL;
        value = clipFinish_;
        return S_OK;
    default:
        return E_INVALIDARG;
    }
}

HRESULT TZOLVCustomVirtualFile::DoGetValueAsInt32(Integer propID, Integer& value) {
    if (propID != ZOLV_VIRTUALFILE_INDEX) return E_INVALIDARG;
    // An index that was not set is handed out as -1 with S_OK, so the caller has to test the
    // value.
    value = indexInSet_;
    return S_OK;
}

HRESULT TZOLVCustomVirtualFile::DoGetValueAsObject(Integer propID, ComPtr<IUnknown>& obj) {
    obj = nullptr;
    if (propID == ZOLV_VIRTUALFILE_ADDRESS) obj = MakeStringAdapter(address_);
    return S_OK;
}

HRESULT TZOLVCustomVirtualFile::DoCreateStream(ComPtr<IZOLVStream>& stream) {
    // The base has no stream of its own; a class whose tracks can be opened directly overrides
    // this.
    stream = nullptr;
    return E_NOTIMPL;
}

bool TZOLVCustomVirtualFile::DoIsExists() {
    // Only the container file is looked for; whether it still holds this part is not checked.
    return WideFileExists(TZOLVFileURI::GetContainerFileName(address_));
}

bool TZOLVCustomVirtualFile::DoIsInSameStream(TZOLVCustomVirtualFile* other) {
    // Linux names are case-sensitive: two containers that differ in case are two files.
    return TZOLVFileURI::GetContainerFileName(address_) ==
           TZOLVFileURI::GetContainerFileName(other->address_);
}

HRESULT TZOLVCustomVirtualFile::CreateStream(IZOLVStream** stream) noexcept {
    if (!stream) return E_INVALIDARG;
    *stream = nullptr;
    return ApiGuard([&] {
        // The smart pointer owns the stream until success is known. Detach then passes that
        // reference to the caller; on failure the stream is released and the output stays null.
        ComPtr<IZOLVStream> made;
        const HRESULT hr = DoCreateStream(made);
        if (SUCCEEDED(hr)) *stream = made.Detach();
        return hr;
    });
}

HRESULT TZOLVCustomVirtualFile::GetFileInfo(IZOLVFileInfo* info) noexcept {
    return ApiGuard([&] {
        // GetData gives the record behind the interface; without one there is nothing to fill, and
        // the call ends before FillFileInfo.
        TNUQCustomFileInfo* record = TZOLVFileInfoHelper::GetData(info);
        if (!record) return E_INVALIDARG;
        return FillFileInfo(record) ? S_OK : E_FAIL;
    });
}

ZOLV_BOOL TZOLVCustomVirtualFile::IsExists() noexcept {
    try {
        return DoIsExists() ? ZOLV_TRUE : ZOLV_FALSE;
    } catch (...) {
        return ZOLV_FALSE;
    }
}

HRESULT TZOLVCustomVirtualFile::IsInSameStream(IZOLVVirtualFile* other) noexcept {
    try {
        ComPtr<IObject> access;
        if (!other || FAILED(other->QueryInterface(IObject::IID, access.ReleaseAndGetAddressOf())))
            return E_FAIL;
        TObject* obj = access->GetObject();
        // The class test is what makes the static_cast below valid: an object of an unrelated
        // class may also offer IObject.
        if (!obj || !obj->InheritsFrom(ClassType())) return E_FAIL;
        return DoIsInSameStream(static_cast<TZOLVCustomVirtualFile*>(obj)) ? S_OK : E_FAIL;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT TZOLVCustomVirtualFile::Synchronize() noexcept {
    return ApiGuard([&] { return DoSynchronize(); });
}

UnicodeString ZOLVVirtualFileAddress(IZOLVVirtualFile* file) {
    // A null file or a failed read gives an empty text, which Parse refuses, so
    // TZOLVFileContainer::Add skips such a file.
    if (!file) return UnicodeString();
    ComPtr<IUnknown> address;
    if (FAILED(file->GetValueAsObject(ZOLV_VIRTUALFILE_ADDRESS, IUnknown::IID,
                                      address.ReleaseAndGetAddressOf())))
        return UnicodeString();
    return TZOLVStringHelper::GetData(address.Get());
}

// --- TZOLVFileContainer -----------------------------------------------------------------------

TZOLVFileContainer::TZOLVFileContainer() : parts_(std::make_unique<TVUXStringList>()) {
    // Parts are matched without regard to case, while container names are compared exactly.
    parts_->IgnoreCase = true;
}

TZOLVFileContainer::TZOLVFileContainer(IZOLVObjectList* files) : TZOLVFileContainer() {
    if (!files) return;
    // Objects that are not virtual files are passed over, so a child's index can differ from its
    // index in the list.
    const Integer count = files->GetCount();
    for (Integer i = 0; i < count; ++i) {
        ComPtr<IZOLVVirtualFile> file;
        if (SUCCEEDED(files->GetObject(i, IZOLVVirtualFile::IID, file.ReleaseAndGetAddressOf())))
            Add(file.Get());
    }
}

TZOLVFileContainer::~TZOLVFileContainer() = default;

void TZOLVFileContainer::Add(IZOLVVirtualFile* file) {
    UnicodeString container, part;
    if (!file || !TZOLVFileURI::Parse(ZOLVVirtualFileAddress(file), container, part)) return;
    // The first file accepted fixes the container name. After "disc.cue:1", a file addressed
    // "other.cue:1" is ignored.
    if (fileName_.empty()) fileName_ = container;
    if (container != fileName_) return;
    // A repeated part has its file replaced in place, so the positions of the other tracks do not
    // shift.
    const Integer index = parts_->IndexOf(part);
    if (index >= 0)
        parts_->SetInterface(index, ComPtr<IUnknown>(file));
    else
        parts_->Add(part, nullptr, ComPtr<IUnknown>(file));
}

bool TZOLVFileContainer::FindChild(const UnicodeString& part, ComPtr<IZOLVVirtualFile>& file) {
    file = nullptr;
    const Integer index = parts_->IndexOf(part);
    // IndexOf gives a negative index for an unknown part, and GetChild is then not called.
    return index >= 0 && GetChild(index, file);
}

bool TZOLVFileContainer::GetChild(Integer index, ComPtr<IZOLVVirtualFile>& file) {
    file = nullptr;
    return Supports(parts_->GetInterface(index), file);
}

UnicodeString TZOLVFileContainer::GetChildFileURI(Integer index) {
    return fileName_ + u":" + parts_->GetString(index);
}

// --- TZOLVCustomFileExpander ------------------------------------------------------------------

HRESULT TZOLVCustomFileExpander::Expand(IZOLVString* fileName, IZOLVObjectList** files,
                                        IZOLVProgressCallback*) noexcept {
    if (!files) return E_INVALIDARG;
    *files = nullptr;
    return ApiGuard([&] {
        ComPtr<IZOLVObjectList> list;
        const HRESULT hr = DoExpand(TZOLVStringHelper::GetData(fileName), list);
        if (SUCCEEDED(hr)) *files = list.Detach();
        return hr;
    });
}

ComPtr<IZOLVObjectList> TZOLVCustomFileExpander::CreateList() {
    return ComPtr<IZOLVObjectList>(new TZOLVObjectListAdapter());
}

void TZOLVCustomFileExpander::RegisterOnCoreStart(void (*registration)()) {
    // The core calls back an object's method; each registration gets one that lives as long as
    // the process.
    struct TRegistration {
        void (*proc)();
        void Run() { proc(); }
    };
    // A deque and not a vector: push_back leaves existing elements where they are, and the core
    // holds the address of each registration passed to it.
    static std::deque<TRegistration> registrations;
    registrations.push_back({registration});
    Core()->RegisterDependency(TZOLVCoreSimpleProc(&registrations.back(), &TRegistration::Run),
                               TZOLVCoreSimpleProc());
}

void TZOLVCustomFileExpander::RegisterExtension(IUnknown* expander) {
    Core()->RegisterExtension(IZOLVServiceFileManager::IID, expander);
}

// --- TZOLVVirtualFileCacheList ----------------------------------------------------------------

void TZOLVVirtualFileCacheList::Add(IZOLVFileContainer* container) {
    if (!container) return;
    // The name is read before locking, which keeps this call into the container outside the lock.
    const UnicodeString name = container->GetFileName();
    TVUXLockGuard guard(lock_);
    containers_[name] = container;
}

bool TZOLVVirtualFileCacheList::Get(const UnicodeString& address, ComPtr<IZOLVVirtualFile>& file) {
    file = nullptr;
    UnicodeString container, part;
    // Parsing may ask the file system whether the name exists, so it is done before the lock is
    // taken.
    if (!TZOLVFileURI::Parse(address, container, part)) return false;
    TVUXLockGuard guard(lock_);
    auto it = containers_.find(container);
    // A cached container without the part gives false, and file stays null.
    return it != containers_.end() && it->second->FindChild(part, file);
}

bool TZOLVVirtualFileCacheList::GetContainer(const UnicodeString& fileName,
                                             ComPtr<IZOLVFileContainer>& container) {
    TVUXLockGuard guard(lock_);
    auto it = containers_.find(fileName);
    // The reference is taken while the lock is held, so the container outlives a Flush on another
    // thread.
    container = it == containers_.end() ? nullptr : it->second;
    return container != nullptr;
}

void TZOLVVirtualFileCacheList::Flush() {
    std::map<UnicodeString, ComPtr<IZOLVFileContainer>> dropped; // released outside the lock
    TVUXLockGuard guard(lock_);
    dropped.swap(containers_);
}

void TZOLVVirtualFileCacheList::Flush(const UnicodeString& fileName) {
    // Declared before the guard, so the container's reference is released after the lock. The name
    // must match the stored text exactly; an unknown one changes nothing.
    ComPtr<IZOLVFileContainer> dropped;
    TVUXLockGuard guard(lock_);
    auto it = containers_.find(fileName);
    if (it == containers_.end()) return;
    dropped = std::move(it->second);
    containers_.erase(it);
}

Integer TZOLVVirtualFileCacheList::Count() {
    TVUXLockGuard guard(lock_);
    return Integer(containers_.size());
}
