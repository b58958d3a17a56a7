/*
 * Gives the run-time library's exceptions their text and turns errno values into Windows error
 * codes. Exception's constructors pass their text through SetMessage, which keeps the UTF-16
 * message and its UTF-8 copy in step. EOSError::FromErrno builds on WinErrorFromErrno for the code
 * and ErrnoMessage for the text. Abort throws the exception that IsSilentException picks out.
 */
#include "platform/rtl/SysUtils.h"

#include "platform/rtl/FloatDigits.h"
#include "platform/rtl/UnicodeConv.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

Exception::Exception(UnicodeString message) {
    SetMessage(std::move(message));
}

Exception::Exception(UnicodeStringView format, std::initializer_list<TVarRec> args) {
    SetMessage(Format(format, args));
}

void Exception::SetMessage(UnicodeString message) {
    message_ = std::move(message);
    // Converted here because what() is noexcept and hands out a pointer into utf8_. A pointer
    // taken from what() may dangle after the next SetMessage.
    utf8_ = rtl::Utf16ToUtf8(message_);
}

EListError EListError::IndexOutOfBounds(NativeInt index) {
    return EListError(u"List index out of bounds (" + rtl::detail::Ascii(std::to_string(index)) + u")");
}

EOSError::EOSError(UnicodeString message, DWORD errorCode)
    : Exception(std::move(message)), errorCode_(errorCode) {}

EOSError EOSError::FromErrno(int err) {
    const DWORD code = rtl::WinErrorFromErrno(err);
    // For ENOENT the text starts "System Error.  Code: 2." and the errno text follows on a second
    // line.
    EOSError e(u"System Error.  Code: " + rtl::detail::Ascii(std::to_string(code)) + u".\n" +
                   rtl::ErrnoMessage(err),
               code);
    // The constructor takes just the Windows code and leaves errno_ at 0, so it is filled in
    // afterwards.
    e.errno_ = err;
    return e;
}

namespace rtl {

bool IsSilentException(const std::exception& e) noexcept {
    // The cast also matches classes derived from EAbort, and gives null for a std::exception from
    // outside this class tree.
    return dynamic_cast<const EAbort*>(&e) != nullptr;
}

// The same numbers as the kernel stand-in's table (Windows error codes).
DWORD WinErrorFromErrno(int err) noexcept {
    // Several errno values share one code (EACCES and EPERM both give 5), so the mapping cannot be
    // reversed.
    switch (err) {
    case 0:
        return 0; // ERROR_SUCCESS
    case ENOENT:
        return 2; // ERROR_FILE_NOT_FOUND
    case ENOTDIR:
        return 3; // ERROR_PATH_NOT_FOUND
    case EMFILE:
    case ENFILE:
        return 4; // ERROR_TOO_MANY_OPEN_FILES
    case EACCES:
    case EPERM:
        return 5; // ERROR_ACCESS_DENIED
    case EBADF:
        return 6; // ERROR_INVALID_HANDLE
    case ENOMEM:
        return 8; // ERROR_NOT_ENOUGH_MEMORY
    case EROFS:
        return 19; // ERROR_WRITE_PROTECT
    case EBUSY:
    case ETXTBSY:
        return 32; // ERROR_SHARING_VIOLATION
    case ENOSPC:
        return 112; // ERROR_DISK_FULL
    case EEXIST:
        return 183; // ERROR_ALREADY_EXISTS
    case EINVAL:
        return 87; // ERROR_INVALID_PARAMETER
    case EPIPE:
        return 109; // ERROR_BROKEN_PIPE
    case ENAMETOOLONG:
        return 206; // ERROR_FILENAME_EXCED_RANGE
    case ENOTEMPTY:
        return 145; // ERROR_DIR_NOT_EMPTY
    case EISDIR:
        return 267; // ERROR_DIRECTORY
    case ETIMEDOUT:
        return 1460; // ERROR_TIMEOUT
    case EAGAIN:
        return 33; // ERROR_LOCK_VIOLATION
    case ECANCELED:
        return 995; // ERROR_OPERATION_ABORTED
    case EFAULT:
        return 998; // ERROR_NOACCESS
    case ENOTSUP:
        return 50; // ERROR_NOT_SUPPORTED
    default:
        // A value not listed still gives a nonzero code, so 0 stands for success alone.
        return 1; // ERROR_INVALID_FUNCTION
    }
}

UnicodeString ErrnoMessage(int err) {
    char buf[256];
    // The GNU strerror_r returns the text, which may or may not be buf.
    const char* text = strerror_r(err, buf, sizeof buf);
    // The text may lie in buf, which ends with this call, so it is converted before returning.
    return Utf8ToUtf16(text ? text : "Unknown error");
}

} // namespace rtl

void Abort() {
    throw EAbort();
}
