/*
 * Forwards interface calls to the system's own property lists and streams. A property call first
 * passes CheckAccess, then runs its Do counterpart inside ApiGuard, because the public methods are
 * noexcept and an exception leaving one would end the process. Descendants therefore change
 * behavior through CheckAccess and the Do operations. A stream adapter works on one TStream held
 * by plain pointer, and its ownership flag decides who deletes it.
 */
#include "shared/core/ZOLV.Core.ApiWrappers.h"

#include "shared/core/ZOLV.Core.ApiGuard.h"

#include "platform/rtl/SysUtils.h"
#include "platform/win/Threads.h"

ZOLV_CLASS_IMPL(TZOLVPropertyList)
ZOLV_CLASS_IMPL(TZOLVCustomPropertyListAdapter)
ZOLV_CLASS_IMPL(TZOLVCustomComponentAdapter)
ZOLV_CLASS_IMPL(TZOLVStreamAdapter)
ZOLV_CLASS_IMPL(TZOLVMemoryStreamAdapter)

namespace {

// Runs the getter on a local and copies it out only when the result succeeded, so a failing or
// throwing op leaves the caller's value as it was. A null value answers E_INVALIDARG without
// calling op.
template <class T, class Op>
HRESULT GetGuarded(T* value, Op op, const rtl::SourceLocation& where = rtl::SourceLocation::current()) {
    if (!value) return E_INVALIDARG;
    return ApiGuard(
        [&] {
            T v{};
            const HRESULT hr = op(v);
            if (SUCCEEDED(hr)) *value = v;
            return hr;
        },
        nullptr, where);
}

template <class Op>
HRESULT CallGuarded(Op op, const rtl::SourceLocation& where = rtl::SourceLocation::current()) {
    return ApiGuard(op, nullptr, where);
}
} // namespace

// --- TZOLVPropertyList ----------------------------------------------------------------------

bool TZOLVPropertyList::CheckAccess(HRESULT& result) {
    // An override must set result whenever it returns false, since callers hand it straight back.
    // It runs outside ApiGuard, so it must not throw.
    result = S_OK;
    return true;
}

void TZOLVPropertyList::BeginUpdate() noexcept {
    HRESULT hr;
    if (CheckAccess(hr)) ApiGuardVoid([&] { DoBeginUpdate(); });
}

void TZOLVPropertyList::EndUpdate() noexcept {
    HRESULT hr;
    if (CheckAccess(hr)) ApiGuardVoid([&] { DoEndUpdate(); });
}

HRESULT TZOLVPropertyList::Reset() noexcept {
    HRESULT hr;
    if (!CheckAccess(hr)) return hr;
    return CallGuarded([&] { return DoReset(); });
}

HRESULT TZOLVPropertyList::GetValueAsFloat(Integer propID, double* value) noexcept {
    HRESULT hr;
    if (!CheckAccess(hr)) return hr;
    return GetGuarded(value, [&](double& v) { return DoGetValueAsFloat(propID, v); });
}

HRESULT TZOLVPropertyList::GetValueAsInt32(Integer propID, Integer* value) noexcept {
    HRESULT hr;
    if (!CheckAccess(hr)) return hr;
    return GetGuarded(value, [&](Integer& v) { return DoGetValueAsInt32(propID, v); });
}

HRESULT TZOLVPropertyList::GetValueAsInt64(Integer propID, Int64* value) noexcept {
    HRESULT hr;
    if (!CheckAccess(hr)) return hr;
    return GetGuarded(value, [&](Int64& v) { return DoGetValueAsInt64(propID, v); });
}

HRESULT TZOLVPropertyList::GetValueAsObject(Integer propID, const TGUID& iid, void** obj) noexcept {
    // The caller's pointer is cleared before the access check, so a refused call leaves null there
    // rather than a stale pointer.
    if (!obj) return E_INVALIDARG;
    *obj = nullptr;
    HRESULT hr;
    if (!CheckAccess(hr)) return hr;
    return CallGuarded([&] {
        ComPtr<IUnknown> found;
        const HRESULT r = DoGetValueAsObject(propID, found);
        if (FAILED(r)) return r;
        // An empty slot is an error here although DoGetValueAsObject succeeded: for property 5 the
        // base list gives S_OK with null, and the caller gets E_INVALIDARG.
        if (!found) return E_INVALIDARG;
        return found->QueryInterface(iid, obj);
    });
}

HRESULT TZOLVPropertyList::SetValueAsFloat(Integer propID, double value) noexcept {
    HRESULT hr;
    if (!CheckAccess(hr)) return hr;
    return CallGuarded([&] { return DoSetValueAsFloat(propID, value); });
}

HRESULT TZOLVPropertyList::SetValueAsInt32(Integer propID, Integer value) noexcept {
    HRESULT hr;
    if (!CheckAccess(hr)) return hr;
    return CallGuarded([&] { return DoSetValueAsInt32(propID, value); });
}

HRESULT TZOLVPropertyList::SetValueAsInt64(Integer propID, Int64 value) noexcept {
    HRESULT hr;
    if (!CheckAccess(hr)) return hr;
    return CallGuarded([&] { return DoSetValueAsInt64(propID, value); });
}

HRESULT TZOLVPropertyList::SetValueAsObject(Integer propID, IUnknown* obj) noexcept {
    HRESULT hr;
    if (!CheckAccess(hr)) return hr;
    return CallGuarded([&] { return DoSetValueAsObject(propID, obj); });
}

HRESULT TZOLVPropertyList::DoGetValueAsFloat(Integer, double&) {
    return E_NOTIMPL;
}
HRESULT TZOLVPropertyList::DoGetValueAsInt32(Integer, Integer&) {
    return E_NOTIMPL;
}
HRESULT TZOLVPropertyList::DoGetValueAsInt64(Integer, Int64&) {
    return E_NOTIMPL;
}
HRESULT TZOLVPropertyList::DoSetValueAsFloat(Integer, double) {
    return E_NOTIMPL;
}
HRESULT TZOLVPropertyList::DoSetValueAsInt32(Integer, Integer) {
    return E_NOTIMPL;
}
HRESULT TZOLVPropertyList::DoSetValueAsInt64(Integer, Int64) {
    return E_NOTIMPL;
}
HRESULT TZOLVPropertyList::DoReset() {
    return E_NOTIMPL;
}

HRESULT TZOLVPropertyList::DoGetValueAsObject(Integer propID, ComPtr<IUnknown>& obj) {
    obj = propID == 0 ? customObject_ : nullptr;
    return S_OK;
}

HRESULT TZOLVPropertyList::DoSetValueAsObject(Integer propID, IUnknown* obj) {
    if (propID != 0) return E_NOTIMPL;
    // Null empties the slot, after which GetValueAsObject answers E_INVALIDARG for property 0.
    customObject_ = obj;
    return S_OK;
}

bool TZOLVCustomComponentAdapter::CheckAccess(HRESULT& result) {
    // The link is tested before the thread, so after Unlink a caller on another thread gets
    // E_HANDLE too, not E_ACCESSDENIED.
    if (!link_)
        result = E_HANDLE;
    else if (GetCurrentThreadId() != MainThreadID)
        result = E_ACCESSDENIED;
    else
        result = S_OK;
    return result == S_OK;
}

// --- Stream adapters --------------------------------------------------------------------------

TZOLVStreamAdapter::TZOLVStreamAdapter(TStream* source, TZOLVStreamOwnership ownership, bool readOnly)
    : source_(source), ownership_(ownership), readOnly_(readOnly) {}

TZOLVStreamAdapter::~TZOLVStreamAdapter() {
    if (ownership_ == TZOLVStreamOwnership::Owned) delete source_;
}

bool TZOLVStreamAdapter::TestSource(TStream* source) {
    return source != nullptr;
}

// Call this from the constructor of the class that overrides TestSource: in a base constructor the
// virtual call would still reach the base version.
void TZOLVStreamAdapter::CheckSource() {
    if (TestSource(source_)) return;
    if (ownership_ == TZOLVStreamOwnership::Owned) delete source_;
    // When a descendant's constructor throws, this base's destructor still runs; the null keeps it
    // from deleting an owned stream twice.
    source_ = nullptr;
    throw EStreamError(u"Unsupported stream class");
}

Int64 TZOLVStreamAdapter::GetSize() noexcept {
    try {
        return source_->Size();
    } catch (...) {
        // There is no HRESULT to carry the failure, so -1 stands for an exception.
        return -1;
    }
}

HRESULT TZOLVStreamAdapter::SetSize(Int64 value) noexcept {
    if (readOnly_) return E_NOTIMPL;
    return CallGuarded([&] {
        source_->SetSize(value);
        return S_OK;
    });
}

Int64 TZOLVStreamAdapter::GetPosition() noexcept {
    try {
        return source_->Position();
    } catch (...) {
        return -1;
    }
}

HRESULT TZOLVStreamAdapter::Seek(Int64 offset, Integer mode) noexcept {
    if (mode < 0 || mode > 2) return E_INVALIDARG;
    return CallGuarded([&] {
        // Worked out before the move because mode 1 depends on the current position. With size
        // 100, mode 2 and offset -10 the target is 90, and a stream that reports another place
        // gives E_FAIL.
        const Int64 target = mode == 0   ? offset
                             : mode == 1 ? source_->Position() + offset
                                         : source_->Size() + offset;
        return source_->Seek(offset, static_cast<TSeekOrigin>(mode)) == target ? S_OK : E_FAIL;
    });
}

Int64 TZOLVStreamAdapter::Read(void* buffer, Int64 count) noexcept {
    try {
        // A null buffer or a count of zero or less answers 0 without touching the stream; -1 means
        // an exception.
        return buffer && count > 0 ? source_->Read(buffer, count) : 0;
    } catch (...) {
        return -1;
    }
}

HRESULT TZOLVStreamAdapter::Write(const void* buffer, Int64 count, Int64* written) noexcept {
    if (readOnly_) return E_NOTIMPL;
    return CallGuarded([&] {
        const Int64 n = buffer && count > 0 ? source_->Write(buffer, count) : 0;
        // A short write still answers S_OK, so the caller has to compare written with count. If
        // the stream throws, written is left untouched.
        if (written) *written = n;
        return S_OK;
    });
}

TZOLVMemoryStreamAdapter::TZOLVMemoryStreamAdapter()
    : TZOLVStreamAdapter(new TMemoryStream(), TZOLVStreamOwnership::Owned) {
    CheckSource();
}

bool TZOLVMemoryStreamAdapter::TestSource(TStream* source) {
    return dynamic_cast<TMemoryStream*>(source) != nullptr;
}

TMemoryStream* TZOLVMemoryStreamAdapter::Memory() const {
    // The unchecked cast relies on CheckSource having accepted the stream with dynamic_cast in the
    // constructor.
    return static_cast<TMemoryStream*>(Source());
}

void* TZOLVMemoryStreamAdapter::GetData() noexcept {
    return Memory()->Memory();
}
