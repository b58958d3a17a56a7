#pragma once
// The class library's base: text types, CObject with its run-time class, and the exceptions.
//
// Exceptions are thrown by pointer, as the class library does (`throw new CFileException`, or
// AfxThrow*), caught as `CException*` and freed with Delete().
//
// Threading: run-time classes are immutable; exceptions belong to the thread that caught them.

#include "platform/win/WinTypes.h"

#include <string>

#ifndef TRUE
constexpr BOOL TRUE = 1;
#endif
#ifndef FALSE
constexpr BOOL FALSE = 0;
#endif

using TCHAR = WideChar;
using LPTSTR = WideChar*;
using LPCTSTR = const WideChar*;
#ifndef _T
#define _T(x) u##x
#endif

class CObject;
class CString;

struct CRuntimeClass {
    const char* m_lpszClassName;
    int m_nObjectSize;
    CObject* (*m_pfnCreateObject)();
    CRuntimeClass* m_pBaseClass;

    // Null for a class made without DYNCREATE.
    CObject* CreateObject() const;
    BOOL IsDerivedFrom(const CRuntimeClass* base) const;
};

class CObject {
public:
    virtual ~CObject() = default;
    virtual CRuntimeClass* GetRuntimeClass() const;
    BOOL IsKindOf(const CRuntimeClass* cls) const;
    static CRuntimeClass classCObject;

protected:
    CObject() = default;
};

#define RUNTIME_CLASS(cls) (&cls::class##cls)
#define DECLARE_DYNAMIC(cls)                                                                                 \
public:                                                                                                      \
    static CRuntimeClass class##cls;                                                                         \
    CRuntimeClass* GetRuntimeClass() const override;
#define DECLARE_DYNCREATE(cls)                                                                               \
    DECLARE_DYNAMIC(cls)                                                                                     \
    static CObject* CreateObject();
#define IMPLEMENT_DYNAMIC(cls, base)                                                                         \
    CRuntimeClass cls::class##cls = {#cls, int(sizeof(cls)), nullptr, RUNTIME_CLASS(base)};                  \
    CRuntimeClass* cls::GetRuntimeClass() const {                                                            \
        return RUNTIME_CLASS(cls);                                                                           \
    }
#define IMPLEMENT_DYNCREATE(cls, base)                                                                       \
    CObject* cls::CreateObject() {                                                                           \
        return new cls;                                                                                      \
    }                                                                                                        \
    CRuntimeClass cls::class##cls = {#cls, int(sizeof(cls)), &cls::CreateObject, RUNTIME_CLASS(base)};       \
    CRuntimeClass* cls::GetRuntimeClass() const {                                                            \
        return RUNTIME_CLASS(cls);                                                                           \
    }

// ---- Exceptions ----

class CException : public CObject {
    DECLARE_DYNAMIC(CException)
public:
    explicit CException(BOOL autoDelete = TRUE) : m_bAutoDelete(autoDelete) {}
    // Frees the exception when it was made to be freed (thrown by pointer).
    void Delete();
    // The text of the error, cut to maxLength - 1 (and at most 255 characters).
    virtual BOOL GetErrorMessage(LPTSTR error, UINT maxLength, UINT* helpContext = nullptr) const;
    BOOL m_bAutoDelete;

protected:
    // The full text; the base class has none.
    virtual std::u16string Message() const { return {}; }
};

class CSimpleException : public CException {
public:
    using CException::CException;
};

class CMemoryException : public CSimpleException {
    DECLARE_DYNAMIC(CMemoryException)
protected:
    std::u16string Message() const override;
};
class CNotSupportedException : public CSimpleException {
    DECLARE_DYNAMIC(CNotSupportedException)
protected:
    std::u16string Message() const override;
};
class CInvalidArgException : public CSimpleException {
    DECLARE_DYNAMIC(CInvalidArgException)
protected:
    std::u16string Message() const override;
};
class CResourceException : public CSimpleException {
    DECLARE_DYNAMIC(CResourceException)
protected:
    std::u16string Message() const override;
};
class CUserException : public CSimpleException {
    DECLARE_DYNAMIC(CUserException)
};

class CFileException : public CException {
    DECLARE_DYNAMIC(CFileException)
public:
    enum {
        none,
        genericException,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        invalidFile,
        removeCurrentDir,
        directoryFull,
        badSeek,
        hardIO,
        sharingViolation,
        lockViolation,
        diskFull,
        endOfFile
    };
    explicit CFileException(int cause = none, LONG osError = -1, LPCTSTR fileName = nullptr);
    // The cause of a system error code.
    static int OsErrorToException(LONG osError);
    int m_cause;
    LONG m_lOsError;
    std::u16string m_strFileName;

protected:
    // The system's text of the error code, else a text of the cause.
    std::u16string Message() const override;
};

class CInternetException : public CException {
    DECLARE_DYNAMIC(CInternetException)
public:
    explicit CInternetException(DWORD error) : m_dwError(error) {}
    DWORD m_dwError;
    DWORD_PTR m_dwContext = 0;

protected:
    std::u16string Message() const override;
};

[[noreturn]] void AfxThrowMemoryException();
[[noreturn]] void AfxThrowNotSupportedException();
[[noreturn]] void AfxThrowInvalidArgException();
[[noreturn]] void AfxThrowResourceException();
[[noreturn]] void AfxThrowUserException();
[[noreturn]] void AfxThrowFileException(int cause, LONG osError = -1, LPCTSTR fileName = nullptr);
[[noreturn]] void AfxThrowInternetException(DWORD_PTR context, DWORD error = 0);
