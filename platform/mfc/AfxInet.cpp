/*
 * Wraps WinInet's chain of handles: a session opens a connection, a connection opens a request,
 * and each object closes the handle it holds. Failing to open a handle, send or read throws, while
 * setting options, adding headers and querying headers answer FALSE when WinInet refuses. A
 * request is used in order: add headers, send, query the status or headers, then read the body.
 * Close clears the stored handle, so calling it again, or destroying the object afterwards, does
 * nothing more.
 */
#include "platform/mfc/AfxInet.h"

#include "platform/rtl/UnicodeConv.h"

CInternetSession::CInternetSession(LPCTSTR agent, DWORD_PTR context, DWORD accessType, LPCTSTR proxyName,
                                   LPCTSTR proxyBypass, DWORD flags)
    : context_(context) {
    // The proxy strings are passed on only for the named-proxy access type; with the others
    // WinInet gets null for both, whatever the caller gave.
    session_ = InternetOpenW(agent, accessType, accessType == INTERNET_OPEN_TYPE_PROXY ? proxyName : nullptr,
                             accessType == INTERNET_OPEN_TYPE_PROXY ? proxyBypass : nullptr, flags);
    if (!session_) AfxThrowInternetException(context_);
}

CInternetSession::~CInternetSession() {
    Close();
}

void CInternetSession::Close() {
    if (session_) InternetCloseHandle(session_);
    session_ = nullptr;
}

CHttpConnection* CInternetSession::GetHttpConnection(LPCTSTR server, INTERNET_PORT port, LPCTSTR userName,
                                                     LPCTSTR password) {
    HINTERNET c =
        InternetConnectW(session_, server, port, userName, password, INTERNET_SERVICE_HTTP, 0, context_);
    if (!c) AfxThrowInternetException(context_);
    return new CHttpConnection(c, context_);
}

BOOL CInternetSession::SetOption(DWORD option, DWORD value) {
    // A refused option comes back as FALSE, not as an exception, so the caller has to check it.
    return InternetSetOptionW(session_, option, &value, sizeof value);
}

BOOL CInternetSession::SetOption(DWORD option, const void* buffer, DWORD length) {
    return InternetSetOptionW(session_, option, buffer, length);
}

CHttpConnection::~CHttpConnection() {
    Close();
}

void CHttpConnection::Close() {
    if (connection_) InternetCloseHandle(connection_);
    connection_ = nullptr;
}

CHttpFile* CHttpConnection::OpenRequest(LPCTSTR verb, LPCTSTR objectName, LPCTSTR referer, DWORD_PTR context,
                                        LPCTSTR* acceptTypes, LPCTSTR version, DWORD flags) {
    // A null verb means GET. INTERNET_FLAG_EXISTING_CONNECT, the default value of flags, is masked
    // out before the call, so a request opened with the defaults reaches WinInet with flags 0.
    HINTERNET r = HttpOpenRequestW(connection_, verb ? verb : u"GET", objectName, version, referer,
                                   reinterpret_cast<LPCWSTR*>(acceptTypes),
                                   flags & ~INTERNET_FLAG_EXISTING_CONNECT, context);
    if (!r) AfxThrowInternetException(context);
    return new CHttpFile(r, context);
}

CHttpFile* CHttpConnection::OpenRequest(int verb, LPCTSTR objectName, LPCTSTR referer, DWORD_PTR context,
                                        LPCTSTR* acceptTypes, LPCTSTR version, DWORD flags) {
    static const char16_t* const kVerbs[] = {u"POST", u"GET", u"HEAD", u"PUT", u"LINK", u"DELETE", u"UNLINK"};
    if (verb < 0 || verb >= int(std::size(kVerbs))) AfxThrowInvalidArgException();
    return OpenRequest(kVerbs[verb], objectName, referer, context, acceptTypes, version, flags);
}

CHttpFile::~CHttpFile() {
    Close();
}

HINTERNET CHttpFile::Handle() const {
    // The request's WinInet calls fetch their handle through here, so on a closed file even the
    // methods that otherwise answer FALSE, such as QueryInfo, throw.
    HINTERNET h = request_.load();
    // Closed (maybe by another thread): what waits on it reports the cancellation.
    if (!h) AfxThrowInternetException(context_, ERROR_INTERNET_OPERATION_CANCELLED);
    return h;
}

void CHttpFile::Close() {
    // The exchange hands the handle to exactly one caller, so Close from another thread and the
    // destructor cannot both close it. The member is null before the handle is closed, so later
    // calls stop in Handle().
    if (HINTERNET h = request_.exchange(nullptr)) InternetCloseHandle(h);
}

BOOL CHttpFile::AddRequestHeaders(LPCTSTR headers, DWORD modifiers, int length) {
    // A negative length becomes DWORD(-1), which tells WinInet to measure the text itself; the
    // headers must then end with a null character.
    return HttpAddRequestHeadersW(Handle(), headers, length < 0 ? DWORD(-1) : DWORD(length), modifiers);
}

BOOL CHttpFile::SendRequest(LPCTSTR headers, DWORD headersLength, LPVOID optional, DWORD optionalLength) {
    // Header text given with length 0 is sent as length -1, so WinInet counts it up to its
    // terminator. Without this a caller passing only the text would send no extra headers.
    if (!HttpSendRequestW(Handle(), headers, headers && headersLength == 0 ? DWORD(-1) : headersLength,
                          optional, optionalLength))
        AfxThrowInternetException(context_);
    return TRUE;
}

BOOL CHttpFile::SendRequest(const CString& headers, LPVOID optional, DWORD optionalLength) {
    return SendRequest(headers, DWORD(headers.GetLength()), optional, optionalLength);
}

BOOL CHttpFile::QueryInfoStatusCode(DWORD& status) const {
    DWORD size = sizeof status;
    // With the number flag WinInet writes the status as a DWORD, so there is no text to parse.
    return HttpQueryInfoW(Handle(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr);
}

BOOL CHttpFile::QueryInfo(DWORD level, CString& text) const {
    WideChar buf[4096];
    // The size goes in and comes back in bytes. One unit of the buffer is held back, and on
    // success the size excludes the terminator: "OK" comes back as 4 bytes, so 2 units. A value
    // too long for the buffer answers FALSE and leaves text unchanged.
    DWORD size = sizeof buf - sizeof(WideChar);
    if (!HttpQueryInfoW(Handle(), level, buf, &size, nullptr)) return FALSE;
    text = CString(buf, int(size / sizeof(WideChar)));
    return TRUE;
}

DWORD CHttpFile::QueryDataAvailable() {
    DWORD n = 0;
    if (!InternetQueryDataAvailable(Handle(), &n, 0, 0)) AfxThrowInternetException(context_);
    return n;
}

UINT CHttpFile::Read(void* buffer, UINT count) {
    DWORD n = 0;
    if (!InternetReadFile(Handle(), buffer, count, &n)) AfxThrowInternetException(context_);
    return n;
}

BOOL CHttpFile::ReadString(CString& line) {
    std::string bytes;
    char c = 0;
    bool any = false;
    // Reading one byte at a time leaves everything after the '\n' for the next Read or ReadString.
    while (Read(&c, 1) == 1) {
        any = true;
        if (c == '\n') break;
        bytes += c;
    }
    // any tells an empty line from the end of the body: "a\r\n\nb" gives "a", "", "b" and then
    // FALSE. The last line needs no '\n'.
    if (!any) return FALSE;
    if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
    // Converted only once the line is complete, so a character of several UTF-8 bytes is never
    // split.
    line = CString(rtl::Utf8ToUtf16(bytes));
    return TRUE;
}
