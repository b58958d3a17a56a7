#pragma once
// The class library's HTTP classes over WinInet (platform/inet): a session with its access type
// (direct, the system's settings, or a named proxy "server:port"), a connection to one server,
// and request files. Failures throw CInternetException (by pointer) with WinInet's error number.
// Closing a request file from another thread ends a send or read it waits in, which then
// throws CInternetException 12017 (ERROR_INTERNET_OPERATION_CANCELLED).
//
// Threading: a session and its connections may be made and closed on any thread; one request
// file is read by one thread at a time, and Close may come from another.

#include "platform/inet/WinInet.h"
#include "platform/mfc/AfxString.h"

#include <atomic>

constexpr DWORD PRE_CONFIG_INTERNET_ACCESS = INTERNET_OPEN_TYPE_PRECONFIG;
constexpr DWORD INTERNET_FLAG_NO_CACHE_WRITE = 0x04000000;
constexpr DWORD INTERNET_FLAG_EXISTING_CONNECT = 0x20000000;

class CHttpConnection;
class CHttpFile;

class CInternetSession : public CObject {
public:
    explicit CInternetSession(LPCTSTR agent = nullptr, DWORD_PTR context = 1,
                              DWORD accessType = PRE_CONFIG_INTERNET_ACCESS, LPCTSTR proxyName = nullptr,
                              LPCTSTR proxyBypass = nullptr, DWORD flags = 0);
    ~CInternetSession() override;
    CInternetSession(const CInternetSession&) = delete;
    CInternetSession& operator=(const CInternetSession&) = delete;

    // The caller owns the connection (delete it before the session).
    CHttpConnection* GetHttpConnection(LPCTSTR server, INTERNET_PORT port = INTERNET_INVALID_PORT_NUMBER,
                                       LPCTSTR userName = nullptr, LPCTSTR password = nullptr);
    BOOL SetOption(DWORD option, DWORD value);
    BOOL SetOption(DWORD option, const void* buffer, DWORD length);
    virtual void Close();
    operator HINTERNET() const { return session_; }

private:
    HINTERNET session_ = nullptr;
    DWORD_PTR context_;
};

class CHttpConnection : public CObject {
public:
    enum {
        HTTP_VERB_POST = 0,
        HTTP_VERB_GET = 1,
        HTTP_VERB_HEAD = 2,
        HTTP_VERB_PUT = 3,
        HTTP_VERB_DELETE = 6
    };
    ~CHttpConnection() override;
    CHttpConnection(const CHttpConnection&) = delete;
    CHttpConnection& operator=(const CHttpConnection&) = delete;
    // The caller owns the file.
    CHttpFile* OpenRequest(LPCTSTR verb, LPCTSTR objectName, LPCTSTR referer = nullptr, DWORD_PTR context = 1,
                           LPCTSTR* acceptTypes = nullptr, LPCTSTR version = nullptr,
                           DWORD flags = INTERNET_FLAG_EXISTING_CONNECT);
    CHttpFile* OpenRequest(int verb, LPCTSTR objectName, LPCTSTR referer = nullptr, DWORD_PTR context = 1,
                           LPCTSTR* acceptTypes = nullptr, LPCTSTR version = nullptr,
                           DWORD flags = INTERNET_FLAG_EXISTING_CONNECT);
    void Close();

private:
    friend class CInternetSession;
    CHttpConnection(HINTERNET connection, DWORD_PTR context) : connection_(connection), context_(context) {}
    HINTERNET connection_;
    DWORD_PTR context_;
};

class CHttpFile : public CObject {
public:
    ~CHttpFile() override;
    CHttpFile(const CHttpFile&) = delete;
    CHttpFile& operator=(const CHttpFile&) = delete;
    BOOL AddRequestHeaders(LPCTSTR headers, DWORD modifiers = HTTP_ADDREQ_FLAG_ADD_IF_NEW, int length = -1);
    // Throws CInternetException when the request fails.
    BOOL SendRequest(LPCTSTR headers = nullptr, DWORD headersLength = 0, LPVOID optional = nullptr,
                     DWORD optionalLength = 0);
    BOOL SendRequest(const CString& headers, LPVOID optional = nullptr, DWORD optionalLength = 0);
    BOOL QueryInfoStatusCode(DWORD& status) const;
    BOOL QueryInfo(DWORD level, CString& text) const;
    // The bytes ready now (0 at the end of the body); throws on failure.
    DWORD QueryDataAvailable();
    // Up to count bytes, 0 at the end; throws on failure.
    UINT Read(void* buffer, UINT count);
    // A line of the body read as UTF-8 without its end; FALSE at the end.
    BOOL ReadString(CString& line);
    // May come from another thread while a read waits: that read then throws 12017.
    void Close();

private:
    friend class CHttpConnection;
    CHttpFile(HINTERNET request, DWORD_PTR context) : request_(request), context_(context) {}
    HINTERNET Handle() const;
    std::atomic<HINTERNET> request_;
    DWORD_PTR context_;
};
