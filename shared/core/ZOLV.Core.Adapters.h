#pragma once
// The system's implementations of the API's basic objects: strings, object lists, the
// configuration object over an INI file and the file stream, with the helpers the API code
// shares; and the object factories the core offers for them.
//
// Threading story: string objects and object lists guard every change with their own lock and
// may be shared by threads (a string's GetData and GetLength are not guarded: the pointer holds
// while nobody changes the text). Configuration adapters have no lock.

#include "runtime/foundation/VUX.INI.h"
#include "runtime/foundation/VUX.Threading.h"
#include "shared/core/ZOLV.Core.ApiGuard.h"
#include "shared/core/ZOLV.Core.ApiWrappers.h"

#include <vector>

class TZOLVCore;
class TVUXFileStream;

// Moves texts in and out of the system's string objects without copying character by character.
struct IZOLVStringData : IUnknown {
    ZOLV_INTERFACE(IZOLVStringData, "{54892371-8AF4-42B0-879F-9413B5FA9A25}")
    virtual UnicodeString GetString() = 0;
    virtual void SetString(const UnicodeString& text) = 0;

protected:
    ~IZOLVStringData() = default;
};

class TZOLVStringAdapter : public TInterfacedObject,
                           public IZOLVString,
                           public IZOLVHashCode,
                           public IZOLVStringData {
    ZOLV_CLASS(TZOLVStringAdapter, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVString, IZOLVHashCode, IZOLVStringData)
public:
    explicit TZOLVStringAdapter(const UnicodeString& text = UnicodeString());

    HRESULT GetChar(Integer index, char16_t* ch) noexcept override;
    char16_t* GetData() noexcept override;
    Integer GetLength() noexcept override;
    Integer GetHashCode() noexcept override;
    HRESULT SetChar(Integer index, char16_t ch) noexcept override;
    HRESULT SetData(const char16_t* chars, Integer count) noexcept override;
    HRESULT Add(IZOLVString* s) noexcept override;
    HRESULT Add2(const char16_t* chars, Integer count) noexcept override;
    HRESULT ChangeCase(Integer mode) noexcept override;
    HRESULT Clone(IZOLVString** s) noexcept override;
    HRESULT Compare(IZOLVString* s, Integer* result, ZOLV_BOOL ignoreCase) noexcept override;
    HRESULT Compare2(const char16_t* chars, Integer count, Integer* result,
                     ZOLV_BOOL ignoreCase) noexcept override;
    HRESULT Delete(Integer index, Integer count) noexcept override;
    HRESULT Find(IZOLVString* s, Integer* index, Integer flags, Integer startFrom) noexcept override;
    HRESULT Find2(const char16_t* chars, Integer count, Integer* index, Integer flags,
                  Integer startFrom) noexcept override;
    HRESULT Insert(Integer index, IZOLVString* s) noexcept override;
    HRESULT Insert2(Integer index, const char16_t* chars, Integer count) noexcept override;
    HRESULT Replace(IZOLVString* pattern, IZOLVString* newText, Integer flags) noexcept override;
    HRESULT Replace2(const char16_t* patternChars, Integer patternCount, const char16_t* newChars,
                     Integer newCount, Integer flags) noexcept override;
    HRESULT SubString(Integer index, Integer count, IZOLVString** s) noexcept override;
    // IZOLVHashCode
    void Recalculate() noexcept override;
    // IZOLVStringData
    UnicodeString GetString() override;
    void SetString(const UnicodeString& text) override;

private:
    HRESULT FindText(const UnicodeString& pattern, Integer* index, Integer flags, Integer startFrom);
    HRESULT ReplaceText(const UnicodeString& pattern, const UnicodeString& newText, Integer flags);

    TVUXCriticalSection lock_;
    UnicodeString text_;
    Cardinal hash_ = 0;
};

class TZOLVStringHelper {
public:
    TZOLVStringHelper() = delete;
    // Empty for null or when the object fails.
    static UnicodeString GetData(IUnknown* intf);
    static void SetData(IUnknown* intf, const UnicodeString& text);
    // False when the object is no string object.
    static bool TryGetData(IUnknown* intf, UnicodeString& text);
};

class TZOLVObjectListAdapter : public TInterfacedObject, public IZOLVObjectList {
    ZOLV_CLASS(TZOLVObjectListAdapter, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVObjectList)
public:
    explicit TZOLVObjectListAdapter(Integer capacity = 0);
    HRESULT Add(IUnknown* obj) noexcept override;
    HRESULT Clear() noexcept override;
    HRESULT Delete(Integer index) noexcept override;
    HRESULT Insert(Integer index, IUnknown* obj) noexcept override;
    Integer GetCount() noexcept override;
    HRESULT GetObject(Integer index, const TGUID& iid, void** obj) noexcept override;
    HRESULT SetObject(Integer index, IUnknown* obj) noexcept override;

private:
    TVUXCriticalSection lock_;
    std::vector<ComPtr<IUnknown>> items_;
};

// IZOLVConfig over the INI object GetConfig supplies; every thread may call it.
class TZOLVCustomConfigAdapter : public TInterfacedObject, public IZOLVConfig, public IZOLVObjectAccess {
    ZOLV_CLASS(TZOLVCustomConfigAdapter, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVConfig, IZOLVObjectAccess)
public:
    HRESULT Delete(IZOLVString* keyPath) noexcept override;
    HRESULT GetValueAsFloat(IZOLVString* keyPath, double* value) noexcept override;
    HRESULT GetValueAsInt32(IZOLVString* keyPath, Integer* value) noexcept override;
    HRESULT GetValueAsInt64(IZOLVString* keyPath, Int64* value) noexcept override;
    HRESULT GetValueAsStream(IZOLVString* keyPath, IZOLVStream** value) noexcept override;
    HRESULT GetValueAsString(IZOLVString* keyPath, IZOLVString** value) noexcept override;
    HRESULT SetValueAsFloat(IZOLVString* keyPath, double value) noexcept override;
    HRESULT SetValueAsInt32(IZOLVString* keyPath, Integer value) noexcept override;
    HRESULT SetValueAsInt64(IZOLVString* keyPath, Int64 value) noexcept override;
    HRESULT SetValueAsStream(IZOLVString* keyPath, IZOLVStream* value) noexcept override;
    HRESULT SetValueAsString(IZOLVString* keyPath, IZOLVString* value) noexcept override;
    TObject* GetObject() noexcept override { return this; }

protected:
    virtual TVUXIniFile* GetConfig() = 0;
    virtual bool CheckAccess(HRESULT& result);

private:
    // Access check, key path and the work under the exception guard.
    template <class Op> HRESULT WithKey(IZOLVString* keyPath, Op op);
    HRESULT ReadRaw(IZOLVString* keyPath, UnicodeString& value);
    // The value parsed by parse (false: not a number, E_FAIL).
    template <class T, class Parse> HRESULT ReadNumber(IZOLVString* keyPath, T* value, Parse parse);
};

// In a descendant that adds an interface derived from IZOLVConfig: its configuration methods
// are the adapter's.
#define ZOLV_CONFIG_ADAPTER_METHODS                                                                          \
    HRESULT Delete(IZOLVString* k) noexcept override {                                                       \
        return TZOLVCustomConfigAdapter::Delete(k);                                                          \
    }                                                                                                        \
    HRESULT GetValueAsFloat(IZOLVString* k, double* v) noexcept override {                                   \
        return TZOLVCustomConfigAdapter::GetValueAsFloat(k, v);                                              \
    }                                                                                                        \
    HRESULT GetValueAsInt32(IZOLVString* k, Integer* v) noexcept override {                                  \
        return TZOLVCustomConfigAdapter::GetValueAsInt32(k, v);                                              \
    }                                                                                                        \
    HRESULT GetValueAsInt64(IZOLVString* k, Int64* v) noexcept override {                                    \
        return TZOLVCustomConfigAdapter::GetValueAsInt64(k, v);                                              \
    }                                                                                                        \
    HRESULT GetValueAsStream(IZOLVString* k, IZOLVStream** v) noexcept override {                            \
        return TZOLVCustomConfigAdapter::GetValueAsStream(k, v);                                             \
    }                                                                                                        \
    HRESULT GetValueAsString(IZOLVString* k, IZOLVString** v) noexcept override {                            \
        return TZOLVCustomConfigAdapter::GetValueAsString(k, v);                                             \
    }                                                                                                        \
    HRESULT SetValueAsFloat(IZOLVString* k, double v) noexcept override {                                    \
        return TZOLVCustomConfigAdapter::SetValueAsFloat(k, v);                                              \
    }                                                                                                        \
    HRESULT SetValueAsInt32(IZOLVString* k, Integer v) noexcept override {                                   \
        return TZOLVCustomConfigAdapter::SetValueAsInt32(k, v);                                              \
    }                                                                                                        \
    HRESULT SetValueAsInt64(IZOLVString* k, Int64 v) noexcept override {                                     \
        return TZOLVCustomConfigAdapter::SetValueAsInt64(k, v);                                              \
    }                                                                                                        \
    HRESULT SetValueAsStream(IZOLVString* k, IZOLVStream* v) noexcept override {                             \
        return TZOLVCustomConfigAdapter::SetValueAsStream(k, v);                                             \
    }                                                                                                        \
    HRESULT SetValueAsString(IZOLVString* k, IZOLVString* v) noexcept override {                             \
        return TZOLVCustomConfigAdapter::SetValueAsString(k, v);                                             \
    }

// A configuration object of its own: an INI object without file.
class TZOLVConfigAdapter : public TZOLVCustomConfigAdapter {
    ZOLV_CLASS(TZOLVConfigAdapter, TZOLVCustomConfigAdapter)
public:
    TVUXIniFile* Ini() { return &ini_; }

protected:
    TVUXIniFile* GetConfig() override { return &ini_; }

private:
    TVUXIniFile ini_;
};

// IZOLVFileStream over the foundation's file streams (a clipped stream gives its window).
class TZOLVFileStreamAdapterEx : public TZOLVStreamAdapter, public IZOLVFileStream {
    ZOLV_CLASS(TZOLVFileStreamAdapterEx, TZOLVStreamAdapter)
    ZOLV_INTERFACES(TZOLVStreamAdapter, IZOLVFileStream)
public:
    // Raises EFOpenError-like "Incorrect FileStream" when the file does not open.
    TZOLVFileStreamAdapterEx(const UnicodeString& fileName, Cardinal mode);
    // Takes an opened stream over; an invalid one raises "Incorrect FileStream" and is freed.
    TZOLVFileStreamAdapterEx(TVUXFileStream* stream, bool readOnly);

    HRESULT GetClipping(Int64* offset, Int64* size) noexcept override;
    HRESULT GetFileName(IZOLVString** fileName) noexcept override;
    ZOLV_STREAM_ADAPTER_METHODS

protected:
    bool TestSource(TStream* source) override;
};

// --- Helpers of the API code --------------------------------------------------------------

// Whether two interface pointers belong to one object (their IUnknown identities).
bool SameObject(IUnknown* a, IUnknown* b);
// True on the main thread; otherwise false with E_ACCESSDENIED.
bool CheckForMainThread(HRESULT& result);
// "Section\Key" splits at the first backslash; a path without one is a section alone. False for
// an empty section, or for a backslash with nothing after it.
bool ParseKeyPath(IZOLVString* keyPath, UnicodeString& section, UnicodeString& key);
bool ParseKeyPath(const UnicodeString& keyPath, UnicodeString& section, UnicodeString& key);
HRESULT SafeQueryInterface(IUnknown* obj, const TGUID& iid, void** out);
// Null gives null and S_OK; an object without the interface gives E_INVALIDARG.
HRESULT SafeQueryObjectOrNil(IUnknown* obj, const TGUID& iid, void** out);
// A new string object holding text.
ComPtr<IZOLVString> MakeStringAdapter(const UnicodeString& text);
HRESULT MakeStringAdapter(const UnicodeString& text, IZOLVString** out);

// The factories of IZOLVString, IZOLVObjectList and IZOLVMemoryStream.
void ZOLVCoreAdaptersRegister(TZOLVCore* core);
