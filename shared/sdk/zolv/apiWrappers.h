#pragma once
// Helpers for code written against the plug-in API: the stored core, string objects, messages,
// localized texts, configuration values, a ready-made file-format extension and a stream class
// over an API stream. Each plug-in library carries its own copy, bound to the core it received;
// the system's packages carry one too, bound to their core.
//
// Threading: the stored core may be used from any thread; the services behind it keep their own
// rules (configuration and localization answer only on the main thread).

#include "zolv/api.h"

#include <atomic>
#include <exception>
#include <memory>
#include <string>
#include <utility>

#if defined(ZOLV_API_HOST)
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#endif

// --- References and implementation bases --------------------------------------------------

#if defined(ZOLV_API_HOST)
template <class I> using TZOLVPtr = ComPtr<I>;
#else
// An interface reference: copying AddRefs, destruction Releases.
template <class I> class TZOLVPtr {
public:
    TZOLVPtr() = default;
    TZOLVPtr(std::nullptr_t) {}
    TZOLVPtr(I* p) : p_(p) {
        if (p_) p_->AddRef();
    }
    TZOLVPtr(const TZOLVPtr& o) : TZOLVPtr(o.p_) {}
    TZOLVPtr(TZOLVPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ~TZOLVPtr() { Reset(); }
    TZOLVPtr& operator=(TZOLVPtr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    static TZOLVPtr Attach(I* p) {
        TZOLVPtr r;
        r.p_ = p;
        return r;
    }
    I* Detach() { return std::exchange(p_, nullptr); }
    void Reset() {
        if (I* old = std::exchange(p_, nullptr)) old->Release();
    }
    I** Out() {
        Reset();
        return &p_;
    }
    void** ReleaseAndGetAddressOf() { return reinterpret_cast<void**>(Out()); }
    I* Get() const { return p_; }
    I* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    I* p_ = nullptr;
};
#endif

namespace zolv::sdk {
// Answers a query with the first of the given interface pointers whose identifier matches, or
// with the first for IUnknown.
template <class First, class... Rest>
HRESULT Answer(const TGUID& iid, void** obj, First* first, Rest*... rest) noexcept {
    if (!obj) return E_POINTER;
    *obj = nullptr;
    if (iid == IUnknown::IID || iid == First::IID) {
        *obj = first;
    } else {
        ((iid == Rest::IID && !*obj ? (*obj = rest, 0) : 0), ...);
    }
    if (!*obj) return E_NOINTERFACE;
    static_cast<IUnknown*>(first)->AddRef();
    return S_OK;
}
} // namespace zolv::sdk

// Reference counting for a class that implements API interfaces; the last Release deletes it.
// A class writes ZOLV_SDK_REFCOUNTED in its body and a QueryInterface over zolv::sdk::Answer.
// The API's interfaces have no virtual destructor: such a class is final or declares one.
#define ZOLV_SDK_REFCOUNTED                                                                                  \
public:                                                                                                      \
    int32_t AddRef() noexcept override {                                                                     \
        return ++zolvRefs_;                                                                                  \
    }                                                                                                        \
    int32_t Release() noexcept override {                                                                    \
        const int32_t r = --zolvRefs_;                                                                       \
        if (r == 0) delete this;                                                                             \
        return r;                                                                                            \
    }                                                                                                        \
                                                                                                             \
private:                                                                                                     \
    std::atomic<int32_t> zolvRefs_{0};                                                                       \
                                                                                                             \
public:

// --- Errors -------------------------------------------------------------------------------

#if defined(ZOLV_API_HOST)
class EZOLVAPIError : public Exception {
public:
    explicit EZOLVAPIError(const std::u16string& message) : Exception(message) {}
};
using EZOLVAbort = EAbort;
#else
class EZOLVAPIError : public std::exception {
public:
    explicit EZOLVAPIError(std::u16string message);
    const std::u16string& Message() const { return message_; }
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    std::u16string message_;
    std::string utf8_;
};
// The silent exception: callers stop without reporting it.
class EZOLVAbort : public std::exception {
public:
    const char* what() const noexcept override { return "Operation aborted"; }
};
#endif

// --- The stored core ----------------------------------------------------------------------

class TZOLVAPIWrappers {
public:
    static void Initialize(IZOLVCore* core);
    static void Finalize();
};

// Raises EZOLVAPIError with message ("%d" replaced by hr) when hr is a failure.
void CheckResult(HRESULT hr, const std::u16string& message);
IZOLVCore* CoreIntf();
void CoreCreateObject(const TGUID& iid, void** obj);
bool CoreGetService(const TGUID& iid, void** obj);
template <class I> TZOLVPtr<I> CoreCreate() {
    TZOLVPtr<I> r;
    CoreCreateObject(I::IID, r.ReleaseAndGetAddressOf());
    return r;
}
template <class I> TZOLVPtr<I> CoreService() {
    TZOLVPtr<I> r;
    CoreGetService(I::IID, r.ReleaseAndGetAddressOf());
    return r;
}
std::u16string CoreGetProfilePath();

// --- Messages -----------------------------------------------------------------------------

int32_t MainWindowGetHandle();
bool ApplicationIsLoaded();
HRESULT MessageDispatcherSend(uint32_t id, int32_t param1, void* param2);
HRESULT MessageDispatcherGetPropValue(uint32_t id, int32_t& value);
HRESULT MessageDispatcherSetPropValue(uint32_t id, int32_t value);

// --- Strings and localized texts ----------------------------------------------------------

std::u16string IZOLVStringToString(IZOLVString* s);
TZOLVPtr<IZOLVString> MakeString(const std::u16string& text);
TZOLVPtr<IZOLVString> MakeString(const char16_t* chars, int32_t count);
HRESULT MakeString(const std::u16string& text, IZOLVString** out);
std::u16string LangGetName();
std::u16string LangLoadString(const std::u16string& keyPath);
std::u16string LangLoadString(const std::u16string& keyPath, int32_t part);
HRESULT LangLoadString(const std::u16string& keyPath, IZOLVString** value);
HRESULT LangLoadString(const std::u16string& keyPath, int32_t part, IZOLVString** value);
bool PropListGetStr(IZOLVPropertyList* list, int32_t propID, std::u16string& text);
bool PropListGetStr(IZOLVPropertyList* list, int32_t propID, IZOLVString** s);
std::u16string FileInfoGetString(IZOLVFileInfo* fileInfo, int32_t propID);

// --- Ready-made objects -------------------------------------------------------------------

class TZOLVExtensionFileFormat : public IZOLVExtensionFileFormat {
    ZOLV_SDK_REFCOUNTED
public:
    TZOLVExtensionFileFormat(std::u16string description, std::u16string extList, uint32_t flags);
    HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override;
    HRESULT GetDescription(IZOLVString** description) noexcept override;
    HRESULT GetExtList(IZOLVString** extList) noexcept override;
    HRESULT GetFlags(uint32_t* flags) noexcept override;

protected:
    virtual ~TZOLVExtensionFileFormat() = default;

private:
    std::u16string description_;
    std::u16string extList_;
    uint32_t flags_;
};

// The configuration service by key path "Section\Key"; reads give the default on failure.
class TZOLVServiceConfig {
public:
    // Raises EZOLVAPIError when the core has no configuration service.
    TZOLVServiceConfig();
    bool ReadBool(const std::u16string& path, bool defaultValue);
    double ReadFloat(const std::u16string& path, double defaultValue);
    int64_t ReadInt64(const std::u16string& path, int64_t defaultValue);
    int32_t ReadInteger(const std::u16string& path, int32_t defaultValue);
    std::u16string ReadString(const std::u16string& path, const std::u16string& defaultValue);
    void WriteBool(const std::u16string& path, bool value);
    void WriteFloat(const std::u16string& path, double value);
    void WriteInt64(const std::u16string& path, int64_t value);
    void WriteInteger(const std::u16string& path, int32_t value);
    void WriteString(const std::u16string& path, const std::u16string& value);
    IZOLVServiceConfig* Service() const { return service_.Get(); }

private:
    TZOLVPtr<IZOLVServiceConfig> service_;
};

// A stream over an API stream. Seek answers the position read afterwards, whatever the API
// stream's Seek answered; a failing SetSize raises the silent exception.
#if defined(ZOLV_API_HOST)
#define ZOLV_SDK_STREAM_OVERRIDE override
using TZOLVSeekOrigin = TSeekOrigin;
class TZOLVStreamWrapper : public TStream {
#else
#define ZOLV_SDK_STREAM_OVERRIDE
using TZOLVSeekOrigin = int32_t; // 0 beginning, 1 current, 2 end
class TZOLVStreamWrapper {
#endif
public:
    explicit TZOLVStreamWrapper(IZOLVStream* stream);
    virtual ~TZOLVStreamWrapper() = default;
    int64_t Read(void* buffer, int64_t count) ZOLV_SDK_STREAM_OVERRIDE;
    int64_t Write(const void* buffer, int64_t count) ZOLV_SDK_STREAM_OVERRIDE;
    int64_t Seek(int64_t offset, TZOLVSeekOrigin origin) ZOLV_SDK_STREAM_OVERRIDE;
    int64_t Size() ZOLV_SDK_STREAM_OVERRIDE;
    void SetSize(int64_t size) ZOLV_SDK_STREAM_OVERRIDE;
    IZOLVStream* Stream() const {
        return stream_.Get();
    }

private:
    TZOLVPtr<IZOLVStream> stream_;
};
