#pragma once
// The base of every property list the system hands out and the stream adapters: API objects
// over the system's own objects.
//
// Threading story: property lists belong to the thread their object allows (CheckAccess);
// stream adapters have no lock and belong to one thread at a time.

#include "platform/rtl/Streams.h"
#include "shared/core/apiCore.h"

#include <memory>

// The base of the system's property lists: property 0 holds a caller's object; every other
// value answers E_NOTIMPL until a descendant overrides the Do operations.
class TZOLVPropertyList : public TInterfacedObject, public IZOLVPropertyList {
    ZOLV_CLASS(TZOLVPropertyList, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVPropertyList)
public:
    void BeginUpdate() noexcept override;
    void EndUpdate() noexcept override;
    HRESULT Reset() noexcept override;
    HRESULT GetValueAsFloat(Integer propID, double* value) noexcept override;
    HRESULT GetValueAsInt32(Integer propID, Integer* value) noexcept override;
    HRESULT GetValueAsInt64(Integer propID, Int64* value) noexcept override;
    HRESULT GetValueAsObject(Integer propID, const TGUID& iid, void** obj) noexcept override;
    HRESULT SetValueAsFloat(Integer propID, double value) noexcept override;
    HRESULT SetValueAsInt32(Integer propID, Integer value) noexcept override;
    HRESULT SetValueAsInt64(Integer propID, Int64 value) noexcept override;
    HRESULT SetValueAsObject(Integer propID, IUnknown* obj) noexcept override;

protected:
    virtual bool CheckAccess(HRESULT& result);
    virtual void DoBeginUpdate() {}
    virtual void DoEndUpdate() {}
    virtual HRESULT DoGetValueAsFloat(Integer propID, double& value);
    virtual HRESULT DoGetValueAsInt32(Integer propID, Integer& value);
    virtual HRESULT DoGetValueAsInt64(Integer propID, Int64& value);
    virtual HRESULT DoGetValueAsObject(Integer propID, ComPtr<IUnknown>& obj);
    virtual HRESULT DoSetValueAsFloat(Integer propID, double value);
    virtual HRESULT DoSetValueAsInt32(Integer propID, Integer value);
    virtual HRESULT DoSetValueAsInt64(Integer propID, Int64 value);
    virtual HRESULT DoSetValueAsObject(Integer propID, IUnknown* obj);
    virtual HRESULT DoReset();

private:
    ComPtr<IUnknown> customObject_;
};

// In a descendant that adds an interface derived from IZOLVPropertyList: its property-list
// methods are the base list's.
// clang-format off
#define ZOLV_PROPERTY_LIST_METHODS                                                                           \
    void BeginUpdate() noexcept override { TZOLVPropertyList::BeginUpdate(); }                               \
    void EndUpdate() noexcept override { TZOLVPropertyList::EndUpdate(); }                                   \
    HRESULT Reset() noexcept override { return TZOLVPropertyList::Reset(); }                                 \
    HRESULT GetValueAsFloat(Integer id, double* v) noexcept override {                                       \
        return TZOLVPropertyList::GetValueAsFloat(id, v);                                                    \
    }                                                                                                        \
    HRESULT GetValueAsInt32(Integer id, Integer* v) noexcept override {                                      \
        return TZOLVPropertyList::GetValueAsInt32(id, v);                                                    \
    }                                                                                                        \
    HRESULT GetValueAsInt64(Integer id, Int64* v) noexcept override {                                        \
        return TZOLVPropertyList::GetValueAsInt64(id, v);                                                    \
    }                                                                                                        \
    HRESULT GetValueAsObject(Integer id, const TGUID& iid, void** o) noexcept override {                     \
        return TZOLVPropertyList::GetValueAsObject(id, iid, o);                                              \
    }                                                                                                        \
    HRESULT SetValueAsFloat(Integer id, double v) noexcept override {                                        \
        return TZOLVPropertyList::SetValueAsFloat(id, v);                                                    \
    }                                                                                                        \
    HRESULT SetValueAsInt32(Integer id, Integer v) noexcept override {                                       \
        return TZOLVPropertyList::SetValueAsInt32(id, v);                                                    \
    }                                                                                                        \
    HRESULT SetValueAsInt64(Integer id, Int64 v) noexcept override {                                         \
        return TZOLVPropertyList::SetValueAsInt64(id, v);                                                    \
    }                                                                                                        \
    HRESULT SetValueAsObject(Integer id, IUnknown* o) noexcept override {                                    \
        return TZOLVPropertyList::SetValueAsObject(id, o);                                                   \
    }
// clang-format on

// Gives the system's object behind an interface back (a private identifier).
struct IZOLVObjectAccess : IUnknown {
    ZOLV_INTERFACE(IZOLVObjectAccess, "{3D1E7C52-6A0B-4F47-9C1E-5B2A8D40F7A3}")
    virtual TObject* GetObject() noexcept = 0;

protected:
    ~IZOLVObjectAccess() = default;
};

class TZOLVCustomPropertyListAdapter : public TZOLVPropertyList, public IZOLVObjectAccess {
    ZOLV_CLASS(TZOLVCustomPropertyListAdapter, TZOLVPropertyList)
    ZOLV_INTERFACES(TZOLVPropertyList, IZOLVObjectAccess)
public:
    TObject* GetObject() noexcept override { return this; }
};

// Exposes a system object that may go away first: Unlink cuts the link, and every call then
// answers E_HANDLE. Main thread only.
class TZOLVCustomComponentAdapter : public TZOLVCustomPropertyListAdapter {
    ZOLV_CLASS(TZOLVCustomComponentAdapter, TZOLVCustomPropertyListAdapter)
public:
    explicit TZOLVCustomComponentAdapter(TObject* link = nullptr) : link_(link) {}
    TObject* Link() const { return link_; }
    void Unlink() { link_ = nullptr; }

protected:
    bool CheckAccess(HRESULT& result) override;

private:
    TObject* link_;
};

enum class TZOLVStreamOwnership { Reference = 0, Owned = 1 };

// IZOLVStream over a stream of the system. Seek answers S_OK whenever the stream moved (the
// mode-1 and mode-2 positions are not compared with the offset).
class TZOLVStreamAdapter : public TInterfacedObject, public IZOLVStream {
    ZOLV_CLASS(TZOLVStreamAdapter, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVStream)
public:
    // Raises EStreamError "Unsupported stream class" for a stream the class does not take (the
    // stream is then freed when owned).
    TZOLVStreamAdapter(TStream* source, TZOLVStreamOwnership ownership, bool readOnly = false);
    ~TZOLVStreamAdapter() override;

    Int64 GetSize() noexcept override;
    HRESULT SetSize(Int64 value) noexcept override;
    Int64 GetPosition() noexcept override;
    HRESULT Seek(Int64 offset, Integer mode) noexcept override;
    Int64 Read(void* buffer, Int64 count) noexcept override;
    HRESULT Write(const void* buffer, Int64 count, Int64* written) noexcept override;

    TStream* Source() const { return source_; }
    bool ReadOnly() const { return readOnly_; }

protected:
    // Which stream classes the adapter takes: any for the plain adapter.
    virtual bool TestSource(TStream* source);
    void CheckSource();

private:
    TStream* source_;
    TZOLVStreamOwnership ownership_;
    bool readOnly_;
};

// In a descendant that adds an interface derived from IZOLVStream: its IZOLVStream methods are
// the adapter's.
#define ZOLV_STREAM_ADAPTER_METHODS                                                                          \
    Int64 GetSize() noexcept override {                                                                      \
        return TZOLVStreamAdapter::GetSize();                                                                \
    }                                                                                                        \
    HRESULT SetSize(Int64 v) noexcept override {                                                             \
        return TZOLVStreamAdapter::SetSize(v);                                                               \
    }                                                                                                        \
    Int64 GetPosition() noexcept override {                                                                  \
        return TZOLVStreamAdapter::GetPosition();                                                            \
    }                                                                                                        \
    HRESULT Seek(Int64 o, Integer m) noexcept override {                                                     \
        return TZOLVStreamAdapter::Seek(o, m);                                                               \
    }                                                                                                        \
    Int64 Read(void* b, Int64 c) noexcept override {                                                         \
        return TZOLVStreamAdapter::Read(b, c);                                                               \
    }                                                                                                        \
    HRESULT Write(const void* b, Int64 c, Int64* w) noexcept override {                                      \
        return TZOLVStreamAdapter::Write(b, c, w);                                                           \
    }

class TZOLVMemoryStreamAdapter : public TZOLVStreamAdapter, public IZOLVMemoryStream {
    ZOLV_CLASS(TZOLVMemoryStreamAdapter, TZOLVStreamAdapter)
    ZOLV_INTERFACES(TZOLVStreamAdapter, IZOLVMemoryStream)
public:
    TZOLVMemoryStreamAdapter();
    void* GetData() noexcept override;
    TMemoryStream* Memory() const;
    ZOLV_STREAM_ADAPTER_METHODS

protected:
    bool TestSource(TStream* source) override;
};
