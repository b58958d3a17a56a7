#pragma once
// The COM basics the stand-ins share: per-thread initialization (bookkeeping only, there is no
// apartment here), the task allocator and its IMalloc, and CoCreateInstance for the in-process
// classes the stand-ins register (the shell link, the sound devices' enumerator, the sound
// driver). Every other class is REGDB_E_CLASSNOTREG.
//
// Threading: every call may be made from any thread; the allocator is malloc.

#include "platform/rtl/Interfaces.h"
#include "platform/rtl/SysUtils.h"
#include "platform/win/WinTypes.h"

constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_ALL = 0x17;
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);

// Storage access modes (IPersistFile::Load).
constexpr DWORD STGM_READ = 0x0;
constexpr DWORD STGM_WRITE = 0x1;
constexpr DWORD STGM_READWRITE = 0x2;

constexpr HRESULT HRESULT_FROM_WIN32(DWORD code) {
    return code == 0 ? S_OK : static_cast<HRESULT>((code & 0xFFFFu) | 0x80070000u);
}

// A failed COM call, with its result code.
class EOleSysError : public Exception {
public:
    EOleSysError(UnicodeString message, HRESULT code) : Exception(std::move(message)), code_(code) {}
    HRESULT ErrorCode() const noexcept { return code_; }

private:
    HRESULT code_;
};
// Raises EOleSysError for a failed result.
void OleCheck(HRESULT result);

// S_OK the first time on a thread, S_FALSE after (each call wants its CoUninitialize).
HRESULT CoInitializeEx(void* reserved, DWORD flags);
HRESULT CoInitialize(void* reserved);
void CoUninitialize();

void* CoTaskMemAlloc(SIZE_T size);
void* CoTaskMemRealloc(void* block, SIZE_T size);
void CoTaskMemFree(void* block);

// Creates an instance of an in-process class (this stand-in's or a registered one) and queries
// it for iid.
HRESULT CoCreateInstance(const TGUID& clsid, IUnknown* outer, DWORD context, const TGUID& iid, void** object);

namespace com {
// Makes a class of a stand-in (the shell link, the sound devices' enumerator, a sound driver)
// available to CoCreateInstance, as its registration on the platform would. `create` returns a new object
// holding one reference, or null when it cannot be made.
using InProcessClassFactory = IUnknown* (*)();
void RegisterInProcessClass(const TGUID& clsid, InProcessClassFactory create);
} // namespace com

struct IMalloc : IUnknown {
    ZOLV_INTERFACE(IMalloc, "{00000002-0000-0000-C000-000000000046}")
    virtual void* Alloc(SIZE_T size) = 0;
    virtual void* Realloc(void* block, SIZE_T size) = 0;
    virtual void Free(void* block) = 0;
    // (SIZE_T)-1 when unknown.
    virtual SIZE_T GetSize(void* block) = 0;
    virtual int DidAlloc(void* block) = 0;
    virtual void HeapMinimize() = 0;
};

// The task allocator (CoTaskMemAlloc), a process-wide object.
HRESULT CoGetMalloc(DWORD context, IMalloc** malloc);

struct IPersist : IUnknown {
    ZOLV_INTERFACE(IPersist, "{0000010C-0000-0000-C000-000000000046}")
    virtual HRESULT GetClassID(TGUID* clsid) = 0;
};

struct IPersistFile : IPersist {
    ZOLV_INTERFACE(IPersistFile, "{0000010B-0000-0000-C000-000000000046}")
    virtual HRESULT IsDirty() = 0;
    virtual HRESULT Load(LPCWSTR fileName, DWORD mode) = 0;
    virtual HRESULT Save(LPCWSTR fileName, BOOL remember) = 0;
    virtual HRESULT SaveCompleted(LPCWSTR fileName) = 0;
    virtual HRESULT GetCurFile(LPWSTR* fileName) = 0;
};
