#pragma once
// The one exception guard at the plug-in API boundary: no exception crosses an interface. Every
// API method runs its work inside ApiGuard; an exception it catches is recorded (the method and
// the exception's message, as the calling thread's last failure and, when the call has one, in
// the caller's error information) and answers E_UNEXPECTED, or the method's own failure value.
//
// Threading story: the last failure is per thread; the guard itself keeps no shared state.

#include "platform/rtl/System.h"
#include "shared/core/apiCore.h"

#include "platform/rtl/SourceLocation.h"
#include <utility>

struct TZOLVApiFailure {
    UnicodeString Method;  // "TClass::Method" of the API method that failed
    UnicodeString Message; // the exception's message ("Unknown exception" without one)
};

// The last failure a guard caught on the calling thread (empty before the first).
TZOLVApiFailure ApiLastFailure();

// Inside a catch handler: records the exception being handled for the method named by `where`
// (the text of the source location's function name: the qualified name is kept), and gives the
// error information, when there is one, E_UNEXPECTED with the message and the method's name as
// details. Never raises.
void ApiRecordFailure(const rtl::SourceLocation& where, IZOLVErrorInfo* errorInfo) noexcept;

// Runs op and returns what it returns; an exception answers `failed`.
template <class R, class Op>
R ApiGuardOr(R failed, Op&& op, IZOLVErrorInfo* errorInfo = nullptr,
             const rtl::SourceLocation& where = rtl::SourceLocation::current()) noexcept {
    try {
        return std::forward<Op>(op)();
    } catch (...) {
        ApiRecordFailure(where, errorInfo);
        return failed;
    }
}

// The HRESULT form: an exception answers E_UNEXPECTED.
template <class Op>
HRESULT ApiGuard(Op&& op, IZOLVErrorInfo* errorInfo = nullptr,
                 const rtl::SourceLocation& where = rtl::SourceLocation::current()) noexcept {
    return ApiGuardOr<HRESULT>(E_UNEXPECTED, std::forward<Op>(op), errorInfo, where);
}

// The HRESULT form for a method with an out interface: an exception also clears *out, so a
// failing call never leaves a stale reference there.
template <class T, class Op>
HRESULT ApiGuardOut(T** out, Op&& op,
                    const rtl::SourceLocation& where = rtl::SourceLocation::current()) noexcept {
    try {
        return std::forward<Op>(op)();
    } catch (...) {
        ApiRecordFailure(where, nullptr);
        if (out) *out = nullptr;
        return E_UNEXPECTED;
    }
}

// For methods without a result: an exception is recorded and the call returns.
template <class Op>
void ApiGuardVoid(Op&& op, const rtl::SourceLocation& where = rtl::SourceLocation::current()) noexcept {
    try {
        std::forward<Op>(op)();
    } catch (...) {
        ApiRecordFailure(where, nullptr);
    }
}
