/*
 * Implements run-time type checks by walking a chain of static class records, and the exceptions
 * with their texts and throw helpers. An object's virtual GetRuntimeClass gives the record where
 * IsKindOf starts, and base pointers lead from there to CObject's, whose null base ends the walk.
 * A throw helper allocates the exception; the catcher can call GetErrorMessage, which copies what
 * the virtual Message returns into the caller's buffer, and then Delete.
 */
#include "platform/mfc/AfxCore.h"

#include "platform/inet/WinInet.h"
#include "platform/win/SystemMessages.h"

#include <algorithm>
#include <cstring>

CObject* CRuntimeClass::CreateObject() const {
    return m_pfnCreateObject ? m_pfnCreateObject() : nullptr;
}

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
    // Starts at the class itself, so a class counts as derived from itself. Records are compared
    // by address, not by name, and a null base gives FALSE.
    for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass)
        if (c == base) return TRUE;
    return FALSE;
}

CRuntimeClass CObject::classCObject = {"CObject", int(sizeof(CObject)), nullptr, nullptr};

CRuntimeClass* CObject::GetRuntimeClass() const {
    return &classCObject;
}

BOOL CObject::IsKindOf(const CRuntimeClass* cls) const {
    // The virtual call picks the record of the object's dynamic type; a class that declares none
    // answers with its nearest ancestor's.
    return GetRuntimeClass()->IsDerivedFrom(cls);
}

// CSimpleException has no record of its own, so the classes derived from it name CException as
// their base here.
IMPLEMENT_DYNAMIC(CException, CObject)
IMPLEMENT_DYNAMIC(CMemoryException, CException)
IMPLEMENT_DYNAMIC(CNotSupportedException, CException)
IMPLEMENT_DYNAMIC(CInvalidArgException, CException)
IMPLEMENT_DYNAMIC(CResourceException, CException)
IMPLEMENT_DYNAMIC(CUserException, CException)
IMPLEMENT_DYNAMIC(CFileException, CException)
IMPLEMENT_DYNAMIC(CInternetException, CException)

void CException::Delete() {
    // The flag defaults to TRUE even for an exception on the stack, so Delete must not be called
    // on one of those unless it was made with FALSE.
    if (m_bAutoDelete) delete this;
}

BOOL CException::GetErrorMessage(LPTSTR error, UINT maxLength, UINT* helpContext) const {
    if (helpContext) *helpContext = 0;
    if (!error || maxLength == 0) return FALSE;
    const std::u16string text = Message();
    // The zero test above keeps maxLength - 1 from wrapping around. With maxLength 10, "Out of
    // memory." is cut to the 9 characters "Out of me" plus the terminator.
    const std::size_t n = std::min<std::size_t>({text.size(), maxLength - 1, 255});
    std::copy_n(text.data(), n, error);
    error[n] = 0;
    // A class without a text, such as CUserException, still leaves a terminated empty string
    // behind; a cut text counts as success.
    return text.empty() ? FALSE : TRUE;
}

std::u16string CMemoryException::Message() const {
    return u"Out of memory.";
}
std::u16string CNotSupportedException::Message() const {
    return u"An unsupported operation was attempted.";
}
std::u16string CInvalidArgException::Message() const {
    return u"Encountered an improper argument.";
}
std::u16string CResourceException::Message() const {
    return u"A required resource was unavailable.";
}

CFileException::CFileException(int cause, LONG osError, LPCTSTR fileName)
    : m_cause(cause), m_lOsError(osError), m_strFileName(fileName ? fileName : u"") {}

int CFileException::OsErrorToException(LONG osError) {
    // Several system codes can share one cause, and unlisted ones, including the default -1,
    // become genericException.
    switch (DWORD(osError)) {
    case ERROR_SUCCESS:
        return none;
    case ERROR_FILE_NOT_FOUND:
        return fileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
        return badPath;
    case ERROR_TOO_MANY_OPEN_FILES:
        return tooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
        return accessDenied;
    case ERROR_INVALID_HANDLE:
        return invalidFile;
    case ERROR_SHARING_VIOLATION:
        return sharingViolation;
    case ERROR_LOCK_VIOLATION:
        return lockViolation;
    case ERROR_DISK_FULL:
        return diskFull;
    case ERROR_HANDLE_EOF:
        return endOfFile;
    default:
        return genericException;
    }
}

std::u16string CFileException::Message() const {
    // 0 and the default -1 mean that no system code is known, so the text then comes from m_cause.
    if (m_lOsError > 0) return win::SystemMessageText(DWORD(m_lOsError));
    switch (m_cause) {
    case none:
        return u"No error occurred.";
    case fileNotFound:
        return u"The file was not found.";
    case badPath:
        return u"All or part of the path is invalid.";
    case accessDenied:
        return u"Access to the file was denied.";
    case endOfFile:
        return u"An attempt was made to access beyond the end of the file.";
    case diskFull:
        return u"There is not enough space on the disk.";
    default:
        return u"An unknown error occurred while accessing the file.";
    }
}

std::u16string CInternetException::Message() const {
    switch (m_dwError) {
    case ERROR_INTERNET_TIMEOUT:
        return u"The operation timed out";
    case ERROR_INTERNET_OPERATION_CANCELLED:
        return u"The operation was canceled";
    case ERROR_INTERNET_NAME_NOT_RESOLVED:
        return u"The server name or address could not be resolved";
    case ERROR_INTERNET_CANNOT_CONNECT:
        return u"A connection with the server could not be established";
    case ERROR_INTERNET_CONNECTION_ABORTED:
        return u"The connection with the server was terminated abnormally";
    case ERROR_INTERNET_CONNECTION_RESET:
        return u"The connection with the server was reset";
    case ERROR_INTERNET_INVALID_URL:
        return u"The URL is invalid";
    default: {
        const std::string n = std::to_string(m_dwError);
        // Decimal digits are ASCII, so widening char by char is enough: code 5 gives "Internet
        // error 5".
        return u"Internet error " + std::u16string(n.begin(), n.end());
    }
    }
}

void AfxThrowMemoryException() {
    throw new CMemoryException;
}
void AfxThrowNotSupportedException() {
    throw new CNotSupportedException;
}
void AfxThrowInvalidArgException() {
    throw new CInvalidArgException;
}
void AfxThrowResourceException() {
    throw new CResourceException;
}
void AfxThrowUserException() {
    throw new CUserException;
}
void AfxThrowFileException(int cause, LONG osError, LPCTSTR fileName) {
    // The exception keeps its own copy of the name, so a caller may pass a buffer that dies as the
    // stack unwinds.
    throw new CFileException(cause, osError, fileName);
}
void AfxThrowInternetException(DWORD_PTR context, DWORD error) {
    // Error 0 means the thread's last error, so callers relying on it must not make other system
    // calls in between.
    auto* e = new CInternetException(error ? error : GetLastError());
    e->m_dwContext = context;
    throw e;
}
