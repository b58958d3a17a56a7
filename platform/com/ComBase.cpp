/*
 * Counts COM initializations per thread, hands out task memory from malloc, and creates in-process
 * objects through a table of factories. A class has to be registered before CoCreateInstance can
 * find it. The IMalloc object forwards to the CoTaskMem functions, so a block from one may be
 * freed through the other.
 */
#include "platform/com/ComBase.h"

// Threading: the initialization count is per thread; the allocator object is immutable; the class
// table is guarded by its lock, and a factory runs after it is released.

#include <cstdlib>
#include <malloc.h>
#include <map>
#include <mutex>

namespace {

thread_local int t_initCount = 0;

class TaskAllocator final : public IMalloc {
public:
    HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override {
        if (!obj) return E_POINTER;
        if (iid == IUnknown::IID || iid == IMalloc::IID) {
            *obj = static_cast<IMalloc*>(this);
            return S_OK;
        }
        *obj = nullptr;
        return E_NOINTERFACE;
    }
    // Process-wide and never freed.
    Integer AddRef() noexcept override { return 1; }
    Integer Release() noexcept override { return 1; }
    void* Alloc(SIZE_T size) override { return CoTaskMemAlloc(size); }
    void* Realloc(void* block, SIZE_T size) override { return CoTaskMemRealloc(block, size); }
    void Free(void* block) override { CoTaskMemFree(block); }
    // This is the usable size of the block, which can be larger than the size asked for.
    SIZE_T GetSize(void* block) override { return block ? ::malloc_usable_size(block) : SIZE_T(-1); }
    // -1 means that the allocator cannot tell whether the block is its own.
    int DidAlloc(void*) override { return -1; }
    void HeapMinimize() override {}
};

} // namespace

void OleCheck(HRESULT result) {
    if (FAILED(result)) {
        static const char16_t kDigits[] = u"0123456789ABCDEF";
        UnicodeString hex(8, u'0');
        // Takes four bits at a time from the top, so 0x80004005 becomes "80004005" with its
        // leading digits kept.
        for (int i = 7; i >= 0; --i)
            hex[std::size_t(7 - i)] = kDigits[(std::uint32_t(result) >> (4 * i)) & 15];
        throw EOleSysError(u"OLE error " + hex, result);
    }
}

HRESULT CoInitializeEx(void*, DWORD) {
    return t_initCount++ == 0 ? S_OK : S_FALSE;
}

HRESULT CoInitialize(void* reserved) {
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

void CoUninitialize() {
    // A call without a matching initialization is ignored, so the count stays at zero or above.
    if (t_initCount > 0) --t_initCount;
}

void* CoTaskMemAlloc(SIZE_T size) {
    // malloc(0) may return null, which callers would take for a failure.
    return std::malloc(size ? size : 1);
}

void* CoTaskMemRealloc(void* block, SIZE_T size) {
    // A size of 0 could make realloc free the block, so one byte is kept.
    return std::realloc(block, size ? size : 1);
}

void CoTaskMemFree(void* block) {
    std::free(block);
}

HRESULT CoGetMalloc(DWORD, IMalloc** malloc) {
    if (!malloc) return E_POINTER;
    static TaskAllocator* allocator = new TaskAllocator;
    *malloc = allocator;
    return S_OK;
}

namespace {
std::mutex& ClassesLock() {
    static std::mutex lock;
    return lock;
}
std::map<TGUID, com::InProcessClassFactory>& Classes() {
    static std::map<TGUID, com::InProcessClassFactory> classes;
    return classes;
}
} // namespace

void com::RegisterInProcessClass(const TGUID& clsid, InProcessClassFactory create) {
    std::lock_guard lock(ClassesLock());
    // Registering a class again replaces its factory.
    Classes()[clsid] = create;
}

HRESULT CoCreateInstance(const TGUID& clsid, IUnknown* outer, DWORD context, const TGUID& iid,
                         void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    if (!(context & (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER))) return REGDB_E_CLASSNOTREG;
    com::InProcessClassFactory create = nullptr;
    {
        // Only the pointer is fetched under the lock, so a factory may itself create or register
        // classes without a deadlock.
        std::lock_guard lock(ClassesLock());
        auto it = Classes().find(clsid);
        if (it != Classes().end()) create = it->second;
    }
    if (!create) return REGDB_E_CLASSNOTREG;
    IUnknown* made = create();
    if (!made) return E_OUTOFMEMORY;
    HRESULT hr = made->QueryInterface(iid, object);
    // Drops the factory's reference. On success the caller keeps the one QueryInterface added; on
    // failure this gives up the object.
    made->Release();
    return hr;
}
