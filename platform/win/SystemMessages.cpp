/*
 * Turns error codes into fixed English texts and offers them through the platform's FormatMessageW
 * signature. SystemMessageText picks the text from a switch, or builds one around the number for a
 * code it does not list. FormatMessageW checks the flags first, then adds the line end and copies
 * the text into the caller's buffer; it reports failure by returning 0 with the last error set.
 */
#include "platform/win/SystemMessages.h"

#include <algorithm>
#include <string>

namespace win {

UnicodeString SystemMessageText(DWORD code) {
    switch (code) {
    case ERROR_SUCCESS:
        return u"The operation completed successfully.";
    case ERROR_FILE_NOT_FOUND:
        return u"The system cannot find the file specified.";
    case ERROR_PATH_NOT_FOUND:
        return u"The system cannot find the path specified.";
    case ERROR_TOO_MANY_OPEN_FILES:
        return u"The system cannot open the file.";
    case ERROR_ACCESS_DENIED:
        return u"Access is denied.";
    case ERROR_INVALID_HANDLE:
        return u"The handle is invalid.";
    case ERROR_NOT_ENOUGH_MEMORY:
        return u"Not enough memory resources are available to process this command.";
    case ERROR_WRITE_PROTECT:
        return u"The media is write protected.";
    case ERROR_SHARING_VIOLATION:
        return u"The process cannot access the file because it is being used by another process.";
    case ERROR_LOCK_VIOLATION:
        return u"The process cannot access the file because another process has locked a portion of the "
               u"file.";
    case ERROR_HANDLE_EOF:
        return u"Reached the end of the file.";
    case ERROR_NOT_SUPPORTED:
        return u"The request is not supported.";
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
        return u"Cannot create a file when that file already exists.";
    case ERROR_INVALID_PARAMETER:
        return u"The parameter is incorrect.";
    case ERROR_DISK_FULL:
        return u"There is not enough space on the disk.";
    case ERROR_INVALID_NAME:
        return u"The filename, directory name, or volume label syntax is incorrect.";
    case ERROR_DIR_NOT_EMPTY:
        return u"The directory is not empty.";
    case ERROR_BAD_EXE_FORMAT:
        return u"The file is not a valid application.";
    case ERROR_FILENAME_EXCED_RANGE:
        return u"The filename or extension is too long.";
    default: {
        // The digits are plain ASCII, so widening them one by one gives valid UTF-16: 9999 reads
        // "System Error.  Code: 9999.".
        const std::string n = std::to_string(code);
        return u"System Error.  Code: " + UnicodeString(n.begin(), n.end()) + u".";
    }
    }
}

} // namespace win

DWORD FormatMessageW(DWORD flags, const void*, DWORD messageId, DWORD, LPWSTR buffer, DWORD size, void*) {
    // ALLOCATE_BUFFER is refused because buffer would then be the address of a pointer, while the
    // code below writes characters straight into it.
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) ||
        (flags & (FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_FROM_HMODULE)) ||
        (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    UnicodeString text = win::SystemMessageText(messageId);
    // A nonzero value in the low byte of flags drops the line end.
    if (!(flags & FORMAT_MESSAGE_MAX_WIDTH_MASK)) text += u"\r\n";
    // Equality fails too, since the terminator needs a place: "Access is denied." has 17
    // characters, 19 with CR LF, so a size of 19 is refused and 20 is enough.
    if (!buffer || size <= text.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return DWORD(text.size());
}
