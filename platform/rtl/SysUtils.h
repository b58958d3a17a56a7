#pragma once
// Exceptions of the run-time library stand-in. The class tree follows the platform's, so that a
// handler for a base (EStreamError, EMathError, EVariantError) catches what it always caught.
// Messages are UTF-16; what() gives them as UTF-8.

#include "platform/rtl/Format.h"
#include "platform/rtl/System.h"

#include <exception>
#include <string>

// Base of every exception the system raises.
class Exception : public std::exception {
public:
    explicit Exception(UnicodeString message);
    // The message made by Format, as the platform's CreateFmt.
    Exception(UnicodeStringView format, std::initializer_list<TVarRec> args);
    ~Exception() override = default;

    const UnicodeString& Message() const noexcept { return message_; }
    void SetMessage(UnicodeString message);
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    UnicodeString message_;
    std::string utf8_;
};

// Declares `name : base` with the base's constructor and, when given, a default message.
#define RTL_DECLARE_EXCEPTION(name, base)                                                                    \
    class name : public base {                                                                               \
    public:                                                                                                  \
        using base::base;                                                                                    \
    }
#define RTL_DECLARE_EXCEPTION_MSG(name, base, text)                                                          \
    class name : public base {                                                                               \
    public:                                                                                                  \
        using base::base;                                                                                    \
        name() : base(UnicodeString(text)) {}                                                                \
    }

// The silent exception: it unwinds like any other, but the application's exception display
// ignores it (see IsSilentException).
RTL_DECLARE_EXCEPTION_MSG(EAbort, Exception, u"Operation aborted");

// Text that does not convert, "Cannot assign a %s to a %s", Format argument mismatches.
RTL_DECLARE_EXCEPTION(EConvertError, Exception);
// Setting a published property from text that does not fit its type.
RTL_DECLARE_EXCEPTION(EPropertyConvertError, Exception);

// Streams and the component stream.
RTL_DECLARE_EXCEPTION(EStreamError, Exception);
RTL_DECLARE_EXCEPTION(EFCreateError, EStreamError);
RTL_DECLARE_EXCEPTION(EFOpenError, EStreamError);
RTL_DECLARE_EXCEPTION(EFilerError, EStreamError);
RTL_DECLARE_EXCEPTION_MSG(EReadError, EFilerError, u"Stream read error");
RTL_DECLARE_EXCEPTION_MSG(EWriteError, EFilerError, u"Stream write error");
RTL_DECLARE_EXCEPTION(EClassNotFound, EFilerError);

// Lists: the message names the bad index.
class EListError : public Exception {
public:
    using Exception::Exception;
    // "List index out of bounds (%d)"
    static EListError IndexOutOfBounds(NativeInt index);
};
RTL_DECLARE_EXCEPTION(EStringListError, EListError);

RTL_DECLARE_EXCEPTION(EResNotFound, Exception);
RTL_DECLARE_EXCEPTION(EInvalidOperation, Exception);
// Component names and the component tree.
RTL_DECLARE_EXCEPTION(EComponentError, Exception);
RTL_DECLARE_EXCEPTION_MSG(EInvalidPointer, Exception, u"Invalid pointer operation");
RTL_DECLARE_EXCEPTION_MSG(EOutOfMemory, Exception, u"Out of memory");
RTL_DECLARE_EXCEPTION_MSG(EInvalidCast, Exception, u"Invalid class typecast");
RTL_DECLARE_EXCEPTION(EArgumentException, Exception);
RTL_DECLARE_EXCEPTION_MSG(EArgumentOutOfRangeException, EArgumentException, u"Argument out of range");
RTL_DECLARE_EXCEPTION(ENotSupportedException, Exception);
RTL_DECLARE_EXCEPTION(ENotImplemented, Exception);

// Integer and floating-point arithmetic.
RTL_DECLARE_EXCEPTION(EIntError, Exception);
RTL_DECLARE_EXCEPTION_MSG(EDivByZero, EIntError, u"Division by zero");
RTL_DECLARE_EXCEPTION_MSG(ERangeError, EIntError, u"Range check error");
RTL_DECLARE_EXCEPTION_MSG(EIntOverflow, EIntError, u"Integer overflow");
RTL_DECLARE_EXCEPTION(EMathError, Exception);
RTL_DECLARE_EXCEPTION_MSG(EInvalidOp, EMathError, u"Invalid floating point operation");
RTL_DECLARE_EXCEPTION_MSG(EZeroDivide, EMathError, u"Floating point division by zero");
RTL_DECLARE_EXCEPTION_MSG(EOverflow, EMathError, u"Floating point overflow");
RTL_DECLARE_EXCEPTION_MSG(EUnderflow, EMathError, u"Floating point underflow");

// Variants. A text that does not convert to the type an operation needs is a conversion error
// (EVariantTypeCastError is an EConvertError, so both kinds of handler catch it); the other
// variant failures are EVariantError.
RTL_DECLARE_EXCEPTION(EVariantError, Exception);
RTL_DECLARE_EXCEPTION_MSG(EVariantInvalidOpError, EVariantError, u"Invalid variant operation");
RTL_DECLARE_EXCEPTION_MSG(EVariantOverflowError, EVariantError, u"Arithmetic overflow");
RTL_DECLARE_EXCEPTION(EVariantTypeCastError, EConvertError);

// A failed operating-system call: the Windows error code the system expects and the text.
class EOSError : public Exception {
public:
    EOSError(UnicodeString message, DWORD errorCode);
    // From an errno value: "System Error.  Code: <win code>.\n<strerror text>".
    static EOSError FromErrno(int err);

    DWORD ErrorCode() const noexcept { return errorCode_; }
    int Errno() const noexcept { return errno_; }

private:
    DWORD errorCode_ = 0;
    int errno_ = 0;
};

#undef RTL_DECLARE_EXCEPTION
#undef RTL_DECLARE_EXCEPTION_MSG

namespace rtl {

// True for exceptions the application's exception display does not show (EAbort and descendants).
bool IsSilentException(const std::exception& e) noexcept;

// The Windows error code for an errno value (the numbers the system's callers compare with).
DWORD WinErrorFromErrno(int err) noexcept;
// The errno text in UTF-16, thread-safe.
UnicodeString ErrnoMessage(int err);

} // namespace rtl

// Raises EAbort.
[[noreturn]] void Abort();
