#pragma once
// The HTTP part of the WinInet interface over libcurl: a session (InternetOpenW) with its access
// type and time-outs, a connection to one server (InternetConnectW), and requests on it
// (HttpOpenRequestW, HttpSendRequestW) whose response is queried (HttpQueryInfoW) and read in
// blocks (InternetQueryDataAvailable, InternetReadFile).
//
// What the stand-in does:
// - Only http and https. TLS peers and host names are always verified against the system's
//   certificate store; there is no option to turn that off. Requests speak HTTP/1.1.
// - Access types: INTERNET_OPEN_TYPE_DIRECT (no proxy, whatever the environment says),
//   INTERNET_OPEN_TYPE_PRECONFIG (the system's settings: http_proxy, https_proxy, all_proxy and
//   no_proxy, read by libcurl for every request and redirect), INTERNET_OPEN_TYPE_PROXY with a
//   WinInet proxy list ("host:port" for every scheme, or "http=host:port https=host:port",
//   separated by spaces or ';'; a scheme without an entry goes direct) and a bypass list ("" for
//   none; "<local>" stands for localhost and the loopback addresses).
// - Redirects are followed (up to 10) unless INTERNET_FLAG_NO_AUTO_REDIRECT; only to http and
//   https, and never from https to http (ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR).
// - HttpSendRequestW returns once the final response's headers are in. The headers given are
//   sent as they stand, in their order, after the request line and the Host header: a "Host"
//   among them replaces the default one ("host", or "host:port" for a port that is not the
//   scheme's own) and is sent first. No other header is added except, for a request with data,
//   "Content-Length" at the end (and "Proxy-Authorization" to a proxy that gets credentials). The
//   object name and each header line are refused (ERROR_INTERNET_INVALID_URL,
//   ERROR_HTTP_INVALID_HEADER) when they hold CR, LF or other control characters, so nothing
//   can add header lines or requests.
// - Time-outs (INTERNET_OPTION_CONNECT_TIMEOUT, ..._SEND_TIMEOUT/..._RECEIVE_TIMEOUT and their
//   DATA_ forms, milliseconds) bound the connection and every wait for the server without
//   progress; they fail with ERROR_INTERNET_TIMEOUT.
// - Response bodies are buffered at most 64 KiB ahead of the reader; headers at most 64 KiB.
// - Failures set the thread's last error to a WinInet code; InternetGetLastResponseInfoW gives
//   that code with libcurl's description of the failure.
// - Not carried over: caching, cookies, authentication to the server, asynchronous mode,
//   status callbacks, FTP and gopher.
//
// Threading: handles may be made and closed on any thread; one request is used by one thread
// at a time. Closing a request while another thread's send, query or read waits on it ends that
// call at once with ERROR_INTERNET_OPERATION_CANCELLED; the request is freed after it returned.

#include "platform/win/WinTypes.h"

#include <functional>

using HINTERNET = void*;
using INTERNET_PORT = WORD;

constexpr INTERNET_PORT INTERNET_DEFAULT_HTTP_PORT = 80;
constexpr INTERNET_PORT INTERNET_DEFAULT_HTTPS_PORT = 443;
constexpr INTERNET_PORT INTERNET_INVALID_PORT_NUMBER = 0;

constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG = 0;
constexpr DWORD INTERNET_OPEN_TYPE_DIRECT = 1;
constexpr DWORD INTERNET_OPEN_TYPE_PROXY = 3;

constexpr DWORD INTERNET_SERVICE_HTTP = 3;

constexpr DWORD INTERNET_FLAG_RELOAD = 0x80000000;
constexpr DWORD INTERNET_FLAG_SECURE = 0x00800000;
constexpr DWORD INTERNET_FLAG_KEEP_CONNECTION = 0x00400000;
constexpr DWORD INTERNET_FLAG_NO_AUTO_REDIRECT = 0x00200000;
constexpr DWORD INTERNET_FLAG_TRANSFER_ASCII = 0x00000001;
constexpr DWORD INTERNET_FLAG_TRANSFER_BINARY = 0x00000002;

constexpr DWORD INTERNET_OPTION_CONNECT_TIMEOUT = 2;
constexpr DWORD INTERNET_OPTION_SEND_TIMEOUT = 5;
constexpr DWORD INTERNET_OPTION_RECEIVE_TIMEOUT = 6;
constexpr DWORD INTERNET_OPTION_DATA_SEND_TIMEOUT = 7;
constexpr DWORD INTERNET_OPTION_DATA_RECEIVE_TIMEOUT = 8;
constexpr DWORD INTERNET_OPTION_PROXY_USERNAME = 43;
constexpr DWORD INTERNET_OPTION_PROXY_PASSWORD = 44;

constexpr DWORD HTTP_QUERY_CONTENT_TYPE = 1;
constexpr DWORD HTTP_QUERY_CONTENT_LENGTH = 5;
constexpr DWORD HTTP_QUERY_STATUS_CODE = 19;
constexpr DWORD HTTP_QUERY_STATUS_TEXT = 20;
constexpr DWORD HTTP_QUERY_RAW_HEADERS_CRLF = 22;
constexpr DWORD HTTP_QUERY_LOCATION = 33;
constexpr DWORD HTTP_QUERY_CUSTOM = 65535;
constexpr DWORD HTTP_QUERY_FLAG_NUMBER64 = 0x08000000;
constexpr DWORD HTTP_QUERY_FLAG_NUMBER = 0x20000000;

constexpr DWORD ERROR_INTERNET_TIMEOUT = 12002;
constexpr DWORD ERROR_INTERNET_INTERNAL_ERROR = 12004;
constexpr DWORD ERROR_INTERNET_INVALID_URL = 12005;
constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
constexpr DWORD ERROR_INTERNET_INVALID_OPTION = 12009;
constexpr DWORD ERROR_INTERNET_OPERATION_CANCELLED = 12017;
constexpr DWORD ERROR_INTERNET_INCORRECT_HANDLE_TYPE = 12018;
constexpr DWORD ERROR_INTERNET_INCORRECT_HANDLE_STATE = 12019;
constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
constexpr DWORD ERROR_INTERNET_CONNECTION_ABORTED = 12030;
constexpr DWORD ERROR_INTERNET_CONNECTION_RESET = 12031;
constexpr DWORD ERROR_INTERNET_SEC_CERT_DATE_INVALID = 12037;
constexpr DWORD ERROR_INTERNET_SEC_CERT_CN_INVALID = 12038;
constexpr DWORD ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR = 12040;
constexpr DWORD ERROR_INTERNET_INVALID_CA = 12045;
constexpr DWORD ERROR_INTERNET_SECURITY_CHANNEL_ERROR = 12157;
constexpr DWORD ERROR_HTTP_HEADER_NOT_FOUND = 12150;
constexpr DWORD ERROR_HTTP_INVALID_SERVER_RESPONSE = 12152;
constexpr DWORD ERROR_HTTP_INVALID_HEADER = 12153;
constexpr DWORD ERROR_HTTP_HEADER_ALREADY_EXISTS = 12155;
constexpr DWORD ERROR_HTTP_REDIRECT_FAILED = 12156;

// The agent name is sent as User-Agent unless the request's headers carry their own.
HINTERNET InternetOpenW(LPCWSTR agent, DWORD accessType, LPCWSTR proxy, LPCWSTR proxyBypass, DWORD flags);
// Time-outs take a DWORD of milliseconds; the proxy user name and password take text (the length
// in characters, or 0 for zero-terminated). Others fail with ERROR_INTERNET_INVALID_OPTION.
BOOL InternetSetOptionW(HINTERNET handle, DWORD option, const void* buffer, DWORD length);
// Nothing is sent yet. Port 0 means the scheme's default. The user name and password are kept
// but not sent (no authentication to the server).
HINTERNET InternetConnectW(HINTERNET internet, LPCWSTR serverName, INTERNET_PORT port, LPCWSTR userName,
                           LPCWSTR password, DWORD service, DWORD flags, DWORD_PTR context);
// A null or empty object name asks for "/"; characters outside printable ASCII are sent
// percent-encoded as UTF-8.
HINTERNET HttpOpenRequestW(HINTERNET connect, LPCWSTR verb, LPCWSTR objectName, LPCWSTR version,
                           LPCWSTR referrer, LPCWSTR* acceptTypes, DWORD flags, DWORD_PTR context);
// Headers are "Name: value" lines separated by CR LF (headersLength in characters, (DWORD)-1 for
// zero-terminated). Sends the request with the optional data as its body and waits for the final
// response's headers. A request is sent once.
BOOL HttpSendRequestW(HINTERNET request, LPCWSTR headers, DWORD headersLength, const void* optional,
                      DWORD optionalLength);
// Text answers: the buffer's length in bytes in and out (without the terminator; the size needed
// with ERROR_INSUFFICIENT_BUFFER). HTTP_QUERY_FLAG_NUMBER gives a DWORD, ..._NUMBER64 a 64-bit
// number. HTTP_QUERY_CUSTOM takes the header name in the buffer. A missing header fails with
// ERROR_HTTP_HEADER_NOT_FOUND.
BOOL HttpQueryInfoW(HINTERNET request, DWORD infoLevel, void* buffer, DWORD* bufferLength, DWORD* index);
// Waits for body data: the bytes ready now, 0 at the end of the body.
BOOL InternetQueryDataAvailable(HINTERNET request, DWORD* bytesAvailable, DWORD flags, DWORD_PTR context);
// Up to `toRead` bytes; TRUE with 0 bytes at the end of the body.
BOOL InternetReadFile(HINTERNET request, void* buffer, DWORD toRead, DWORD* bytesRead);
BOOL InternetCloseHandle(HINTERNET handle);

// Headers added to a request before it is sent, in front of HttpSendRequestW's own. Plain (or
// with HTTP_ADDREQ_FLAG_ADD alone) adds each line; ADD_IF_NEW fails with
// ERROR_HTTP_HEADER_ALREADY_EXISTS for a name already added; REPLACE replaces the line of that
// name (an empty value removes it) and fails with ERROR_HTTP_HEADER_NOT_FOUND unless ADD is
// given too. Lines with control characters are refused (ERROR_HTTP_INVALID_HEADER).
constexpr DWORD HTTP_ADDREQ_FLAG_ADD_IF_NEW = 0x10000000;
constexpr DWORD HTTP_ADDREQ_FLAG_ADD = 0x20000000;
constexpr DWORD HTTP_ADDREQ_FLAG_REPLACE = 0x80000000;
BOOL HttpAddRequestHeadersW(HINTERNET request, LPCWSTR headers, DWORD headersLength, DWORD modifiers);

// Connected when a network interface other than loopback is up with an address; there is no
// offline mode. The flags say a LAN connection.
constexpr DWORD INTERNET_CONNECTION_LAN = 0x02;
constexpr DWORD INTERNET_CONNECTION_CONFIGURED = 0x40;
BOOL InternetGetConnectedState(DWORD* flags, DWORD reserved);
BOOL InternetGetConnectedStateExW(DWORD* flags, LPWSTR connectionName, DWORD nameLength, DWORD reserved);

// Dial-up connections: there are none here.
struct RASCONNW {
    DWORD dwSize;
    void* hrasconn;
    WideChar szEntryName[257];
    WideChar szDeviceType[17];
    WideChar szDeviceName[129];
};
DWORD RasEnumConnectionsW(RASCONNW* connections, DWORD* bytes, DWORD* count);

namespace inet {
// Replaces the interface check (null puts it back), for tests.
void SetConnectedStateProbe(std::function<bool()> probe);
} // namespace inet
// The calling thread's last failure of this layer: its code and description (length in
// characters in and out).
BOOL InternetGetLastResponseInfoW(DWORD* error, LPWSTR buffer, DWORD* bufferLength);
