// WinInet's HTTP requests over libcurl's multi interface, driven by the thread that asks: the
// request runs while HttpSendRequestW waits for the headers and while the reader waits for
// body data, and pauses when 64 KiB of body are buffered but not read.
//
// Threading: the handle table is guarded by its mutex; a request's transfer state belongs to
// the thread that uses the request. The last response information is per thread.

#include "platform/inet/WinInet.h"

#include "platform/curl/CurlCommon.h"
#include "platform/rtl/UnicodeConv.h"

#include "platform/curl/Curl.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ifaddrs.h>
#include <memory>
#include <mutex>
#include <net/if.h>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Counted for each response without line ends and status line. A total of exactly 65536 passes;
// one byte more ends the transfer.
constexpr size_t kMaxHeaderBytes = 64 * 1024;
// A threshold and not a hard cap: with 65535 bytes unread OnBody still takes a whole further
// chunk, so the buffer can exceed this by up to one chunk.
constexpr size_t kMaxBuffered = 64 * 1024;
constexpr long kMaxRedirects = 10;
// Both defaults are in milliseconds and apply when no handle level sets a value. Together they
// allow 90000 ms without progress before the headers are complete, and 30000 ms after that.
constexpr DWORD kDefaultConnectTimeout = 60000;
constexpr DWORD kDefaultTransferTimeout = 30000;

struct LastResponse {
    DWORD code = 0;
    UnicodeString text;
};
// Written by Fail alone. A successful call leaves it as it is, so it describes the thread's last
// failure and not its last call.
thread_local LastResponse t_last;

// Sets both error channels, the thread's last error and the text for InternetGetLastResponseInfoW.
// It returns 0 so that callers can write return Fail(...); those that return a handle or pointer
// call it and then return nullptr.
BOOL Fail(DWORD code, const std::string& text = {}) {
    t_last.code = code;
    t_last.text = rtl::Utf8ToUtf16(text);
    SetLastError(code);
    return 0;
}

// Null gives an empty string. The length counts UTF-16 units; npos means that the text is
// zero-terminated and gets measured here.
std::string Utf8(LPCWSTR text, size_t length = std::string::npos) {
    if (!text) return {};
    if (length == std::string::npos) length = std::char_traits<char16_t>::length(text);
    return rtl::Utf16ToUtf8(UnicodeStringView(text, length));
}

// Works on bytes of UTF-8: those from 0x80 up pass, so text outside ASCII is not taken for control
// characters. CR and LF are refused with either setting of allowTab.
bool HasControl(const std::string& s, bool allowTab) {
    for (unsigned char c : s)
        if ((c < 0x20 && !(allowTab && c == '\t')) || c == 0x7F) return true;
    return false;
}

// Changes ASCII letters only and so does not depend on the locale, which suits header names and
// schemes.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return s;
}

// Options that may be set at every level; a request takes the nearest one set.
struct Options {
    std::optional<DWORD> connectTimeout, sendTimeout, receiveTimeout;
    std::optional<std::string> proxyUser, proxyPassword;
};

enum class Kind { Session, Connect, Request };

// The virtual destructor lets the handle table own all kinds through one pointer type. kind is set
// by the derived constructors and is what FindAs checks before it casts.
struct Handle {
    explicit Handle(Kind k) : kind(k) {}
    virtual ~Handle() = default;
    Kind kind;
    Options options;
};

struct Session : Handle {
    Session() : Handle(Kind::Session) {}
    std::string agent;
    // The two lists below are filled only for INTERNET_OPEN_TYPE_PROXY; HttpSendRequestW decides
    // by this field whether to read them.
    DWORD access = INTERNET_OPEN_TYPE_PRECONFIG;
    std::string proxyList, bypassList;
};

struct Connect : Handle {
    Connect() : Handle(Kind::Connect) {}
    // Keeps the session alive after its own handle has been closed, so a request can still read
    // the agent, the proxy and the options through it.
    std::shared_ptr<Session> session;
    std::string server;
    // 0 stands for the scheme's default port, which is not known until a request says whether it
    // is secure.
    INTERNET_PORT port = 0;
};

struct Request;

std::mutex g_lock;
// The table owns one reference for each open handle, and the handle value is the object's address.
// That address stays unique while the entry exists because the entry keeps the object alive.
std::unordered_map<void*, std::shared_ptr<Handle>> g_handles;

// The key has to be taken before h is moved into the map, which leaves h empty.
HINTERNET Register(std::shared_ptr<Handle> h) {
    void* key = h.get();
    std::lock_guard<std::mutex> g(g_lock);
    g_handles.emplace(key, std::move(h));
    return key;
}

// Returns a counted reference and not a bare pointer, so the object outlives a close by another
// thread between the lookup and the end of the call.
std::shared_ptr<Handle> Find(HINTERNET handle) {
    std::lock_guard<std::mutex> g(g_lock);
    auto it = g_handles.find(handle);
    return it == g_handles.end() ? nullptr : it->second;
}

// T and kind must match, because the static cast relies on the check of kind alone. An unknown
// handle and one of the wrong kind set different errors, and callers simply return when they get
// null.
template <class T> std::shared_ptr<T> FindAs(HINTERNET handle, Kind kind) {
    auto h = Find(handle);
    if (!h) {
        Fail(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (h->kind != kind) {
        Fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
        return nullptr;
    }
    return std::static_pointer_cast<T>(h);
}

// "http=a:1 https=b:2" or "a:1": the entry for a scheme, empty for none.
std::string ProxyFor(const std::string& list, const std::string& scheme) {
    std::string all;
    size_t pos = 0;
    while (pos < list.size()) {
        const size_t end = list.find_first_of(" ;", pos);
        const std::string item = list.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? list.size() : end + 1;
        if (item.empty()) continue;
        const size_t eq = item.find('=');
        if (eq == std::string::npos) {
            if (all.empty()) all = item;
        } else if (Lower(item.substr(0, eq)) == scheme) {
            return item.substr(eq + 1);
        }
    }
    return all;
}

// A WinInet bypass list as libcurl's no-proxy list.
std::string NoProxyList(const std::string& bypass) {
    std::string out;
    size_t pos = 0;
    while (pos < bypass.size()) {
        const size_t end = bypass.find_first_of(" ;,", pos);
        std::string item = bypass.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? bypass.size() : end + 1;
        if (item.empty()) continue;
        if (Lower(item) == "<local>") item = "localhost,127.0.0.1,::1";
        if (!out.empty()) out += ',';
        out += item;
    }
    return out;
}

// libcurl reports different certificate problems under one code, so the text in detail has to tell
// a wrong name from a wrong date. Anything else under that code counts as an untrusted issuer. The
// search depends on the wording of the TLS library's messages.
DWORD MapCurlError(CURLcode rc, const std::string& detail) {
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
        return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
        return ERROR_INTERNET_TIMEOUT;
    case CURLE_URL_MALFORMAT:
        return ERROR_INTERNET_INVALID_URL;
    case CURLE_PEER_FAILED_VERIFICATION:
        if (detail.find("subject name") != std::string::npos || detail.find("host name") != std::string::npos)
            return ERROR_INTERNET_SEC_CERT_CN_INVALID;
        if (detail.find("expired") != std::string::npos || detail.find("not yet valid") != std::string::npos)
            return ERROR_INTERNET_SEC_CERT_DATE_INVALID;
        return ERROR_INTERNET_INVALID_CA;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
        return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
    case CURLE_TOO_MANY_REDIRECTS:
        return ERROR_HTTP_REDIRECT_FAILED;
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    // libcurl gives this code when a write or header callback takes fewer bytes than it was
    // offered.
    case CURLE_WRITE_ERROR:
    case CURLE_BAD_CONTENT_ENCODING:
        return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    case CURLE_RECV_ERROR:
        return ERROR_INTERNET_CONNECTION_RESET;
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        return ERROR_INTERNET_CONNECTION_ABORTED;
    default:
        return ERROR_INTERNET_INTERNAL_ERROR;
    }
}

// Goes through its states once: headers are added, HttpSendRequestW sets sent and builds the
// transfer, Drive runs it until headersDone, and the readers call Drive for the body until
// finished. The libcurl callbacks run inside Drive, on the thread that called it, so the transfer
// fields need no lock. Only cancelled and multi are touched by a closing thread.
struct Request : Handle {
    Request() : Handle(Kind::Request) {}
    ~Request() override { Cleanup(); }

    // Holds the connection and through it the session, so Option can follow both pointers without
    // a check.
    std::shared_ptr<Connect> connect;
    std::string verb = "GET";
    std::string object = "/";
    DWORD flags = 0;
    bool secure = false;

    std::vector<std::string> added; // HttpAddRequestHeadersW's lines, sent before the send's own

    // Transfer state.
    CURL* easy = nullptr;
    CURLM* multi = nullptr; // set and cleared under wakeLock, so that a close can wake a wait
    std::mutex wakeLock;
    std::atomic<bool> cancelled{false};
    curl_slist* headerList = nullptr;
    // libcurl does not copy the data given by CURLOPT_POSTFIELDS, so it has to stay here unchanged
    // until the transfer is over.
    std::string postData;
    bool sent = false, headersDone = false, finished = false, paused = false, followRedirects = true;
    CURLcode result = CURLE_OK;
    DWORD failure = 0; // a failure of our own (time-out, over-long headers)
    int status = 0;
    std::string statusLine, statusText, location;
    std::vector<std::string> headers; // of the current response
    size_t headerBytes = 0;
    std::string body;
    // Bytes of body before this index have been read. Reading only moves the index; OnBody drops
    // the read part before it appends.
    size_t bodyPos = 0;
    // Time of the last sign of life. Drive measures the time-outs from here, so they limit silence
    // and not the length of the whole transfer.
    Clock::time_point lastProgress;
    curl_off_t lastUp = 0, lastDown = 0;
    DWORD startTimeout = 0, transferTimeout = 0;
    // libcurl keeps a pointer to this buffer, so it must live as long as the easy handle.
    char errorText[CURL_ERROR_SIZE] = {};

    // The order matters: the easy handle leaves the multi handle before either is freed, and the
    // header list goes after the easy handle that refers to it. The members may still be null when
    // the request was never sent.
    void Cleanup() {
        std::lock_guard<std::mutex> g(wakeLock);
        if (multi && easy) zolv::curl::api::multi_remove_handle(multi, easy);
        if (easy) zolv::curl::api::easy_cleanup(easy);
        if (multi) zolv::curl::api::multi_cleanup(multi);
        zolv::curl::api::slist_free_all(headerList);
        easy = nullptr;
        multi = nullptr;
        headerList = nullptr;
    }

    // From the thread that closes the handle: the waiting call returns at once.
    void Cancel() {
        // The flag is set before the wake-up, so a woken Drive sees it on its next round. If there
        // is no multi handle yet, Drive finds the flag at its first check.
        cancelled.store(true);
        std::lock_guard<std::mutex> g(wakeLock);
        if (multi) zolv::curl::api::multi_wakeup(multi);
    }

    size_t Unread() const { return body.size() - bodyPos; }

    // Looks at the request, then the connection, then the session. With 5000 on the session and
    // 1000 on the connection, the request gets 1000.
    template <class T> std::optional<T> Option(std::optional<T> Options::*field) const {
        if (options.*field) return options.*field;
        if (connect->options.*field) return connect->options.*field;
        return connect->session->options.*field;
    }

    // libcurl calls this once for each complete header line, the status line and the closing blank
    // line included. Returning anything but len aborts the transfer.
    static size_t OnHeader(char* data, size_t size, size_t n, void* user) {
        auto* r = static_cast<Request*>(user);
        const size_t len = size * n;
        r->lastProgress = Clock::now();
        std::string line(data, len);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        // A status line starts a new response, so what an interim answer or a redirect left behind
        // is dropped and queries see the last response only. For "HTTP/1.1 404 Not Found" the
        // blanks are at 8 and 12, which gives status 404 and the text "Not Found".
        if (line.rfind("HTTP/", 0) == 0) {
            r->headers.clear();
            r->headerBytes = 0;
            r->location.clear();
            r->statusLine = line;
            const size_t sp = line.find(' ');
            r->status = sp == std::string::npos ? 0 : std::atoi(line.c_str() + sp + 1);
            const size_t sp2 = sp == std::string::npos ? std::string::npos : line.find(' ', sp + 1);
            r->statusText = sp2 == std::string::npos ? std::string() : line.substr(sp2 + 1);
            return len;
        }
        if (line.empty()) {
            // The end of one response's headers: interim answers and followed redirects go on.
            const bool interim = r->status >= 100 && r->status < 200;
            // A 3xx answer without a Location cannot be followed, so it counts as the final one.
            // Without automatic redirects each 3xx is final.
            const bool redirect =
                r->followRedirects && r->status >= 300 && r->status < 400 && !r->location.empty();
            if (!interim && !redirect) r->headersDone = true;
            return len;
        }
        r->headerBytes += line.size();
        // The cause is recorded in failure first, because the abort itself reaches Drive only as a
        // general write error.
        if (r->headerBytes > kMaxHeaderBytes) {
            r->failure = ERROR_HTTP_INVALID_SERVER_RESPONSE;
            return 0;
        }
        const size_t colon = line.find(':');
        if (colon != std::string::npos && Lower(line.substr(0, colon)) == "location") {
            // Kept apart from headers because ReportFailure and the redirect check need it. If the
            // value is blank, find_first_not_of gives npos and erase empties the string.
            r->location = line.substr(colon + 1);
            r->location.erase(0, r->location.find_first_not_of(" \t"));
        }
        r->headers.push_back(std::move(line));
        return len;
    }

    // Takes a chunk whole or not at all. On a pause nothing is stored, since libcurl delivers the
    // same bytes again; storing them here too would double them.
    static size_t OnBody(char* data, size_t size, size_t n, void* user) {
        auto* r = static_cast<Request*>(user);
        const size_t len = size * n;
        if (r->Unread() >= kMaxBuffered) {
            r->paused = true;
            return CURL_WRITEFUNC_PAUSE; // delivered again once the reader has caught up
        }
        if (r->bodyPos > 0) { // what was read goes, so the buffer stays bounded
            r->body.erase(0, r->bodyPos);
            r->bodyPos = 0;
        }
        r->body.append(data, len);
        r->headersDone = true; // an answer without headers has only a body
        r->lastProgress = Clock::now();
        return len;
    }

    // Bytes in either direction count as progress, so a long upload does not time out while it
    // moves. Calls with unchanged totals must not touch lastProgress, or a stalled transfer would
    // never look idle.
    static int OnProgress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
        auto* r = static_cast<Request*>(user);
        if (r->cancelled.load()) return 1; // ends the transfer
        if (up != r->lastUp || down != r->lastDown) {
            r->lastUp = up;
            r->lastDown = down;
            r->lastProgress = Clock::now();
        }
        return 0;
    }

    // Runs the transfer until `ready` holds or it ends. False with the error set when it failed
    // before `ready` held.
    template <class Ready> bool Drive(Ready ready) {
        for (;;) {
            if (cancelled.load()) return Fail(ERROR_INTERNET_OPERATION_CANCELLED, "The request was closed");
            if (ready()) return true;
            if (finished) break;
            // Reached only when ready does not hold. For the readers that means an empty buffer,
            // so a paused transfer resumes once all 64 KiB or more have been read. paused is
            // cleared first because easy_pause can call OnBody at once, and that may set it again.
            if (paused && Unread() < kMaxBuffered) {
                paused = false;
                zolv::curl::api::easy_pause(easy, CURLPAUSE_CONT);
                continue;
            }
            int running = 0;
            // Runs before the idle time is judged, so data that arrived while the reader was busy
            // elsewhere is taken in and renews lastProgress.
            zolv::curl::api::multi_perform(multi, &running);
            int left = 0;
            while (CURLMsg* m = zolv::curl::api::multi_info_read(multi, &left))
                if (m->msg == CURLMSG_DONE) {
                    finished = true;
                    result = m->data.result;
                }
            // Goes back to the top instead of returning, so that a close noticed in the meantime
            // still wins.
            if (finished || ready()) continue;
            // Until the headers are complete the limit includes the time to connect; afterwards
            // only the transfer time-out applies.
            const DWORD limit = headersDone ? transferTimeout : startTimeout;
            const auto idle = Clock::now() - lastProgress;
            if (idle >= std::chrono::milliseconds(limit)) {
                finished = true;
                failure = ERROR_INTERNET_TIMEOUT;
                break;
            }
            const auto left_ms = std::chrono::milliseconds(limit) - idle;
            // Waits at most 200 ms at a time. The 1 makes up for the cast rounding down: with 0.4
            // ms left the wait is 1 ms and not 0, which would spin. With 50 ms left it is 51.
            const int slice = int(std::min<long long>(
                200, std::chrono::duration_cast<std::chrono::milliseconds>(left_ms).count() + 1));
            zolv::curl::api::multi_poll(multi, nullptr, 0, slice, nullptr);
        }
        if (cancelled.load()) return Fail(ERROR_INTERNET_OPERATION_CANCELLED, "The request was closed");
        if (ready()) return true;
        // A clean end counts as success even though ready does not hold. The readers then find 0
        // unread bytes, which is their end of file, and HttpSendRequestW checks headersDone
        // itself.
        if (failure == 0 && result == CURLE_OK) return true; // ended: callers look at what is there
        return ReportFailure();
    }

    // A failure of our own takes precedence over libcurl's result, which would show only the abort
    // it caused. The second line can name the headers because the time-out and the header limit
    // are the only values stored in failure.
    bool ReportFailure() {
        if (failure == ERROR_INTERNET_TIMEOUT) return Fail(failure, "The operation timed out");
        if (failure != 0) return Fail(failure, "The server's response headers are too long");
        std::string detail = errorText[0] ? errorText : zolv::curl::api::easy_strerror(result);
        DWORD code = MapCurlError(result, detail);
        if (result == CURLE_UNSUPPORTED_PROTOCOL && !location.empty()) {
            const bool toHttp = Lower(location.substr(0, 7)) == "http://";
            code = secure && toHttp ? ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR : ERROR_HTTP_REDIRECT_FAILED;
        }
        return Fail(code, detail);
    }
};

// An IPv6 address needs brackets in a URL, or its colons would be read as the start of a port:
// "::1" becomes "[::1]". Expects a name that ValidHost has accepted, so server is not empty.
std::string UrlHost(const std::string& server) {
    if (server.find(':') != std::string::npos && server.front() != '[') return "[" + server + "]";
    return server;
}

// Refuses the characters that would end the host part of a URL or change its meaning, such as '/',
// '?', '#' and '@', since the name is pasted into the URL as it is. Bytes from 0x80 up are let
// through for names outside ASCII.
bool ValidHost(const std::string& host) {
    if (host.empty()) return false;
    for (unsigned char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '.' || c == '-' || c == '_' || c == ':' || c == '[' || c == ']' || c >= 0x80;
        if (!ok) return false;
    }
    return true;
}

// Spaces and bytes outside ASCII percent-encoded; the rest as it stands.
std::string EncodeObject(const std::string& object) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : object) {
        if (c <= 0x20 || c >= 0x7F) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += char(c);
        }
    }
    if (out.empty() || out[0] != '/') out.insert(out.begin(), '/');
    return out;
}

// Splits CR LF separated header lines; false for a line that is not a clean "Name: value".
bool ParseHeaders(const std::string& text, std::vector<std::string>& lines) {
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find("\r\n", pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        // With no further line end, end is the text's size, and pos moves past it and ends the
        // loop.
        pos = end + 2;
        if (line.empty()) continue;
        const size_t colon = line.find(':');
        if (HasControl(line, true) || colon == 0 || colon == std::string::npos ||
            line.find_first_of(" \t") < colon)
            return false;
        lines.push_back(std::move(line));
    }
    return true;
}

// name has to be given in lower case, as only the stored side is converted.
bool HasHeader(const std::vector<std::string>& lines, const std::string& name) {
    for (const std::string& l : lines)
        if (Lower(l.substr(0, l.find(':'))) == name) return true;
    return false;
}

// Lengths are in bytes. On success length excludes the terminating zero, on a short buffer it
// includes it: "200" needs 8 bytes and returns 6. A null buffer is therefore a way to ask for the
// size.
BOOL CopyText(const std::string& text, void* buffer, DWORD* length) {
    const UnicodeString w = rtl::Utf8ToUtf16(text);
    const DWORD needed = DWORD(w.size() * sizeof(WideChar));
    if (!buffer || *length < needed + sizeof(WideChar)) {
        *length = needed + sizeof(WideChar);
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(buffer, w.c_str(), needed + sizeof(WideChar));
    *length = needed;
    return 1;
}

} // namespace

HINTERNET InternetOpenW(LPCWSTR agent, DWORD accessType, LPCWSTR proxy, LPCWSTR proxyBypass, DWORD) {
    if (accessType != INTERNET_OPEN_TYPE_PRECONFIG && accessType != INTERNET_OPEN_TYPE_DIRECT &&
        accessType != INTERNET_OPEN_TYPE_PROXY) {
        Fail(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Comes before any handle exists, so the calls that need a session can count on libcurl being
    // initialised.
    if (!zolv::curl::GlobalInit()) {
        Fail(ERROR_INTERNET_INTERNAL_ERROR, "libcurl could not be initialised");
        return nullptr;
    }
    auto s = std::make_shared<Session>();
    s->agent = Utf8(agent);
    s->access = accessType;
    if (accessType == INTERNET_OPEN_TYPE_PROXY) {
        s->proxyList = Utf8(proxy);
        s->bypassList = Utf8(proxyBypass);
        // These strings are handed on to libcurl later, so control characters are refused here,
        // where the caller still gets a clear error.
        if (HasControl(s->proxyList, false) || HasControl(s->bypassList, false)) {
            Fail(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
    }
    if (HasControl(s->agent, true)) {
        Fail(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return Register(std::move(s));
}

BOOL InternetSetOptionW(HINTERNET handle, DWORD option, const void* buffer, DWORD length) {
    auto h = Find(handle);
    if (!h) return Fail(ERROR_INVALID_HANDLE);
    if (!buffer) return Fail(ERROR_INVALID_PARAMETER);
    switch (option) {
    case INTERNET_OPTION_CONNECT_TIMEOUT:
    case INTERNET_OPTION_SEND_TIMEOUT:
    case INTERNET_OPTION_RECEIVE_TIMEOUT:
    case INTERNET_OPTION_DATA_SEND_TIMEOUT:
    case INTERNET_OPTION_DATA_RECEIVE_TIMEOUT: {
        if (length < sizeof(DWORD)) return Fail(ERROR_INVALID_PARAMETER);
        DWORD ms;
        // Copied and not read through a cast pointer, because the caller's buffer need not be
        // aligned for a DWORD.
        std::memcpy(&ms, buffer, sizeof ms);
        // The send and receive options each have a data variant that sets the same field, so the
        // one set last counts.
        if (option == INTERNET_OPTION_CONNECT_TIMEOUT)
            h->options.connectTimeout = ms;
        else if (option == INTERNET_OPTION_SEND_TIMEOUT || option == INTERNET_OPTION_DATA_SEND_TIMEOUT)
            h->options.sendTimeout = ms;
        else
            h->options.receiveTimeout = ms;
        return 1;
    }
    case INTERNET_OPTION_PROXY_USERNAME:
    case INTERNET_OPTION_PROXY_PASSWORD: {
        const auto* text = static_cast<LPCWSTR>(buffer);
        // The length counts characters here, and 0 means that the text is zero-terminated.
        const std::string value = Utf8(text, length ? length : std::string::npos);
        (option == INTERNET_OPTION_PROXY_USERNAME ? h->options.proxyUser : h->options.proxyPassword) = value;
        return 1;
    }
    default:
        return Fail(ERROR_INTERNET_INVALID_OPTION);
    }
}

HINTERNET InternetConnectW(HINTERNET internet, LPCWSTR serverName, INTERNET_PORT port, LPCWSTR, LPCWSTR,
                           DWORD service, DWORD, DWORD_PTR) {
    auto session = FindAs<Session>(internet, Kind::Session);
    if (!session) return nullptr;
    if (service != INTERNET_SERVICE_HTTP) {
        Fail(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Nothing is sent or resolved yet; the connection is only a record of the server and port
    // until a request is sent.
    auto c = std::make_shared<Connect>();
    c->session = session;
    c->server = Utf8(serverName);
    c->port = port;
    if (!ValidHost(c->server)) {
        Fail(ERROR_INTERNET_INVALID_URL, "Invalid host name");
        return nullptr;
    }
    return Register(std::move(c));
}

HINTERNET HttpOpenRequestW(HINTERNET connect, LPCWSTR verb, LPCWSTR objectName, LPCWSTR, LPCWSTR, LPCWSTR*,
                           DWORD flags, DWORD_PTR) {
    auto c = FindAs<Connect>(connect, Kind::Connect);
    if (!c) return nullptr;
    auto r = std::make_shared<Request>();
    r->connect = c;
    r->verb = verb && *verb ? Utf8(verb) : "GET";
    const std::string object = Utf8(objectName);
    // Checked before EncodeObject runs, which would otherwise turn a control character into a
    // percent code and let it through. The verb may hold no blank, since it stands unquoted in the
    // request line.
    if (HasControl(object, false) || HasControl(r->verb, false) ||
        r->verb.find_first_of(" \t") != std::string::npos) {
        Fail(ERROR_INTERNET_INVALID_URL, "Invalid request");
        return nullptr;
    }
    r->object = EncodeObject(object);
    r->flags = flags;
    r->secure = (flags & INTERNET_FLAG_SECURE) != 0;
    return Register(std::move(r));
}

// Sends once per handle and returns as soon as the final response's headers are in. The body is
// left to the readers, though its first bytes may already be buffered.
BOOL HttpSendRequestW(HINTERNET request, LPCWSTR headers, DWORD headersLength, const void* optional,
                      DWORD optionalLength) {
    auto r = FindAs<Request>(request, Kind::Request);
    if (!r) return 0;
    if (r->sent) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    // Set before anything can fail, so a request whose send failed cannot be sent again or take
    // more headers.
    r->sent = true;

    std::vector<std::string> lines = r->added;
    const std::string headerText =
        Utf8(headers, headers && headersLength != DWORD(-1) ? headersLength : std::string::npos);
    if (!ParseHeaders(headerText, lines)) return Fail(ERROR_HTTP_INVALID_HEADER, "Invalid request header");

    const Session& s = *r->connect->session;
    const std::string scheme = r->secure ? "https" : "http";
    const INTERNET_PORT defaultPort = r->secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
    const INTERNET_PORT port = r->connect->port ? r->connect->port : defaultPort;
    std::string url = scheme + "://" + UrlHost(r->connect->server);
    if (port != defaultPort) url += ":" + std::to_string(port);
    url += r->object;

    {
        // A close on another thread reads multi in Cancel, so the pointer is published under the
        // same lock.
        std::lock_guard<std::mutex> g(r->wakeLock);
        r->easy = zolv::curl::api::easy_init();
        r->multi = zolv::curl::api::multi_init();
    }
    if (!r->easy || !r->multi) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    CURL* e = r->easy;
    r->followRedirects = (r->flags & INTERNET_FLAG_NO_AUTO_REDIRECT) == 0;
    zolv::curl::SetWebOptions(e, url, r->followRedirects ? kMaxRedirects : 0,
                              zolv::curl::Redirects::NoDowngrade);
    zolv::curl::api::easy_setopt(e, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    zolv::curl::api::easy_setopt(e, CURLOPT_ERRORBUFFER, r->errorText);
    // Without this the proxy's own answer to CONNECT would reach OnHeader, and its blank line
    // after a 200 would set headersDone before the server had answered.
    zolv::curl::api::easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // The caller's headers go to the server only and not into the CONNECT request to a proxy.
    zolv::curl::api::easy_setopt(e, CURLOPT_HEADEROPT, long(CURLHEADER_SEPARATE));

    // The proxy: none, the environment's, or the session's entry for this scheme.
    zolv::curl::ProxyAddress proxy;
    // A password counts only together with a user name, and an empty user name means no
    // credentials.
    if (auto u = r->Option(&Options::proxyUser)) {
        proxy.user = *u;
        proxy.password = r->Option(&Options::proxyPassword).value_or("");
        proxy.hasCredentials = !proxy.user.empty();
    }
    if (s.access == INTERNET_OPEN_TYPE_DIRECT) {
        zolv::curl::SetProxyOptions(e, zolv::curl::ProxyMode::Direct);
    } else if (s.access == INTERNET_OPEN_TYPE_PROXY) {
        proxy.host = ProxyFor(s.proxyList, scheme);
        if (proxy.host.empty()) {
            zolv::curl::SetProxyOptions(e, zolv::curl::ProxyMode::Direct);
        } else {
            zolv::curl::SetProxyOptions(e, zolv::curl::ProxyMode::Named, proxy);
            zolv::curl::api::easy_setopt(e, CURLOPT_NOPROXY, NoProxyList(s.bypassList).c_str());
        }
    } else {
        zolv::curl::SetProxyOptions(e, zolv::curl::ProxyMode::System);
        // SetProxyOptions is given no address in this mode, so the credentials are set directly
        // afterwards.
        if (proxy.hasCredentials) {
            zolv::curl::api::easy_setopt(e, CURLOPT_PROXYUSERNAME, proxy.user.c_str());
            zolv::curl::api::easy_setopt(e, CURLOPT_PROXYPASSWORD, proxy.password.c_str());
        }
    }

    // Headers exactly as given; libcurl's own Accept, Expect and form Content-Type stay out.
    for (const std::string& l : lines) {
        const size_t colon = l.find(':');
        // libcurl reads "Name:" as an order to drop that header and "Name;" as a header with an
        // empty value. So "X-Test:" is passed on as "X-Test;" to be sent at all.
        const bool empty = l.find_first_not_of(" \t", colon + 1) == std::string::npos;
        r->headerList =
            zolv::curl::api::slist_append(r->headerList, (empty ? l.substr(0, colon) + ";" : l).c_str());
    }
    // Uses the same rule the other way round: "Accept:" with nothing after it keeps libcurl from
    // adding its own. A header the caller gave is not touched.
    for (const char* own : {"accept", "expect", "content-type"})
        if (!HasHeader(lines, own)) {
            std::string removal = own;
            removal[0] = char(removal[0] - 32);
            r->headerList = zolv::curl::api::slist_append(r->headerList, (removal + ":").c_str());
        }
    zolv::curl::api::easy_setopt(e, CURLOPT_HTTPHEADER, r->headerList);
    if (!s.agent.empty() && !HasHeader(lines, "user-agent"))
        zolv::curl::api::easy_setopt(e, CURLOPT_USERAGENT, s.agent.c_str());

    // Setting the post fields makes libcurl send a POST, so another verb with a body, such as PUT,
    // has to be put back by CURLOPT_CUSTOMREQUEST. A POST without data still comes this way and
    // sends an empty body.
    if (r->verb == "POST" || (optional && optionalLength > 0)) {
        r->postData.assign(static_cast<const char*>(optional ? optional : ""), optional ? optionalLength : 0);
        zolv::curl::api::easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(r->postData.size()));
        zolv::curl::api::easy_setopt(e, CURLOPT_POSTFIELDS, r->postData.data());
        if (r->verb != "POST") zolv::curl::api::easy_setopt(e, CURLOPT_CUSTOMREQUEST, r->verb.c_str());
    } else if (r->verb == "HEAD") {
        // NOBODY and not a custom verb: libcurl would otherwise wait for the body that a HEAD
        // answer announces but does not carry.
        zolv::curl::api::easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (r->verb != "GET") {
        zolv::curl::api::easy_setopt(e, CURLOPT_CUSTOMREQUEST, r->verb.c_str());
    }

    const DWORD connectTimeout = r->Option(&Options::connectTimeout).value_or(kDefaultConnectTimeout);
    // Drive watches a single idle time for both directions, so the larger value counts. With
    // receive at 60000 and send unset, the transfer time-out is 60000 and the start time-out
    // 120000.
    const DWORD transfer = std::max(r->Option(&Options::sendTimeout).value_or(kDefaultTransferTimeout),
                                    r->Option(&Options::receiveTimeout).value_or(kDefaultTransferTimeout));
    r->transferTimeout = std::max<DWORD>(transfer, 1);
    r->startTimeout = connectTimeout + r->transferTimeout;
    // At least 1, since libcurl takes 0 as a request for its own default.
    zolv::curl::api::easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(std::max<DWORD>(connectTimeout, 1)));

    zolv::curl::api::easy_setopt(e, CURLOPT_HEADERFUNCTION, &Request::OnHeader);
    zolv::curl::api::easy_setopt(e, CURLOPT_HEADERDATA, r.get());
    zolv::curl::api::easy_setopt(e, CURLOPT_WRITEFUNCTION, &Request::OnBody);
    zolv::curl::api::easy_setopt(e, CURLOPT_WRITEDATA, r.get());
    zolv::curl::api::easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Request::OnProgress);
    zolv::curl::api::easy_setopt(e, CURLOPT_XFERINFODATA, r.get());
    zolv::curl::api::easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    zolv::curl::api::multi_add_handle(r->multi, e);
    // Needed before the first Drive: a time point left at its default would look like a very long
    // silence and time out at once.
    r->lastProgress = Clock::now();

    if (!r->Drive([&] { return r->headersDone; })) return 0;
    // Drive also returns true when the transfer ended without an error, so a server that closed
    // without a usable answer is caught here.
    if (!r->headersDone) return Fail(ERROR_HTTP_INVALID_SERVER_RESPONSE, "The server sent no response");
    return 1;
}

// Answers from the final response's stored headers and does no network work. The low 16 bits of
// infoLevel choose the item, the flags above them the form of the answer.
BOOL HttpQueryInfoW(HINTERNET request, DWORD infoLevel, void* buffer, DWORD* bufferLength, DWORD* index) {
    auto r = FindAs<Request>(request, Kind::Request);
    if (!r) return 0;
    if (!bufferLength) return Fail(ERROR_INVALID_PARAMETER);
    if (!r->headersDone) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    const DWORD level = infoLevel & 0xFFFF;
    const bool number = infoLevel & HTTP_QUERY_FLAG_NUMBER, number64 = infoLevel & HTTP_QUERY_FLAG_NUMBER64;
    const DWORD wanted = index ? *index : 0;

    std::optional<std::string> value;
    // Finds the occurrence numbered by index, counting from 0 among the headers of that name. On a
    // hit index moves on by one, so a caller can list repeated headers, for example two Set-Cookie
    // lines with 0 and then 1. When there is none, value stays unset and the query ends with
    // header not found.
    auto header = [&](const std::string& name) {
        DWORD seen = 0;
        for (const std::string& l : r->headers) {
            const size_t colon = l.find(':');
            if (colon == std::string::npos || Lower(l.substr(0, colon)) != name) continue;
            if (seen++ != wanted) continue;
            std::string v = l.substr(colon + 1);
            v.erase(0, v.find_first_not_of(" \t"));
            while (!v.empty() && (v.back() == ' ' || v.back() == '\t'))
                v.pop_back();
            value = v;
            if (index) *index = wanted + 1;
            return;
        }
    };
    switch (level) {
    case HTTP_QUERY_STATUS_CODE:
        value = std::to_string(r->status);
        break;
    case HTTP_QUERY_STATUS_TEXT:
        value = r->statusText;
        break;
    case HTTP_QUERY_CONTENT_TYPE:
        header("content-type");
        break;
    case HTTP_QUERY_CONTENT_LENGTH:
        header("content-length");
        break;
    case HTTP_QUERY_LOCATION:
        header("location");
        break;
    case HTTP_QUERY_RAW_HEADERS_CRLF: {
        std::string all = r->statusLine + "\r\n";
        for (const std::string& l : r->headers)
            all += l + "\r\n";
        value = all + "\r\n";
        break;
    }
    case HTTP_QUERY_CUSTOM:
        if (!buffer) return Fail(ERROR_INVALID_PARAMETER);
        // The buffer carries the name in and the value out, so the name is copied into a string
        // before anything is written.
        header(Lower(Utf8(static_cast<LPCWSTR>(buffer))));
        break;
    default:
        return Fail(ERROR_HTTP_INVALID_HEADER);
    }
    if (!value) return Fail(ERROR_HTTP_HEADER_NOT_FOUND);
    if (number || number64) {
        const std::string& v = *value;
        // Nineteen digits are at most 9999999999999999999, which fits in 64 bits, so stoull below
        // cannot overflow. Signs and blanks are refused too.
        if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos || v.size() > 19)
            return Fail(ERROR_HTTP_INVALID_HEADER);
        const unsigned long long n = std::stoull(v);
        const DWORD size = number64 ? 8 : 4;
        if (!buffer || *bufferLength < size) {
            *bufferLength = size;
            return Fail(ERROR_INSUFFICIENT_BUFFER);
        }
        if (number64) {
            const std::uint64_t n64 = n;
            std::memcpy(buffer, &n64, 8);
        } else {
            // Saturates and does not wrap: a length of 5000000000 reads as 4294967295.
            const DWORD n32 = DWORD(std::min<unsigned long long>(n, 0xFFFFFFFFull));
            std::memcpy(buffer, &n32, 4);
        }
        *bufferLength = size;
        return 1;
    }
    return CopyText(*value, buffer, bufferLength);
}

BOOL InternetQueryDataAvailable(HINTERNET request, DWORD* bytesAvailable, DWORD, DWORD_PTR) {
    auto r = FindAs<Request>(request, Kind::Request);
    if (!r) return 0;
    if (!bytesAvailable) return Fail(ERROR_INVALID_PARAMETER);
    *bytesAvailable = 0;
    if (!r->headersDone) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    // May wait for the network. Success with 0 bytes available means that the body has ended.
    if (!r->Drive([&] { return r->Unread() > 0; })) return 0;
    *bytesAvailable = DWORD(r->Unread());
    return 1;
}

BOOL InternetReadFile(HINTERNET request, void* buffer, DWORD toRead, DWORD* bytesRead) {
    auto r = FindAs<Request>(request, Kind::Request);
    if (!r) return 0;
    if (!bytesRead || (!buffer && toRead)) return Fail(ERROR_INVALID_PARAMETER);
    *bytesRead = 0;
    if (!r->headersDone) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    if (toRead == 0) return 1;
    if (!r->Drive([&] { return r->Unread() > 0; })) return 0;
    // Returns what is buffered without waiting to fill the buffer, so a short read is normal and
    // only 0 bytes with success marks the end. With 100 bytes unread and 4096 wanted, n is 100.
    const size_t n = std::min<size_t>(toRead, r->Unread());
    std::memcpy(buffer, r->body.data() + r->bodyPos, n);
    r->bodyPos += n;
    *bytesRead = DWORD(n);
    return 1;
}

BOOL InternetCloseHandle(HINTERNET handle) {
    // Declared outside the lock's scope, so that if this is the last reference the destructor runs
    // after g_lock is released.
    std::shared_ptr<Handle> h;
    {
        std::lock_guard<std::mutex> g(g_lock);
        auto it = g_handles.find(handle);
        if (it == g_handles.end()) return Fail(ERROR_INVALID_HANDLE);
        h = std::move(it->second);
        g_handles.erase(it);
    }
    // A call of another thread waiting on the request ends now; it holds the request, which is
    // freed once that call has returned.
    if (h->kind == Kind::Request) static_cast<Request&>(*h).Cancel();
    return 1; // freed here, or with the last child or call that refers to it
}

// The lines are parsed as a whole before any is applied, so a malformed one changes nothing. They
// are then applied in order, and one that fails for its modifiers leaves those before it in place.
BOOL HttpAddRequestHeadersW(HINTERNET request, LPCWSTR headers, DWORD headersLength, DWORD modifiers) {
    auto r = FindAs<Request>(request, Kind::Request);
    if (!r) return 0;
    if (r->sent) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    std::vector<std::string> lines;
    const std::string text =
        Utf8(headers, headers && headersLength != DWORD(-1) ? headersLength : std::string::npos);
    if (!headers || !ParseHeaders(text, lines) || lines.empty())
        return Fail(ERROR_HTTP_INVALID_HEADER, "Invalid request header");
    for (const std::string& line : lines) {
        const std::string name = Lower(line.substr(0, line.find(':')));
        // Finds the first stored header with the same name, in any case, including one added by an
        // earlier line of this call.
        auto same = std::find_if(r->added.begin(), r->added.end(), [&](const std::string& l) {
            return Lower(l.substr(0, l.find(':'))) == name;
        });
        if (modifiers & HTTP_ADDREQ_FLAG_REPLACE) {
            // Replacing with an empty value removes the stored header. If there is none and ADD is
            // set too, nothing is added and the call still succeeds.
            const bool empty = line.find_first_not_of(" \t", line.find(':') + 1) == std::string::npos;
            if (same != r->added.end()) {
                if (empty)
                    r->added.erase(same);
                else
                    *same = line;
            } else if (modifiers & HTTP_ADDREQ_FLAG_ADD) {
                if (!empty) r->added.push_back(line);
            } else {
                return Fail(ERROR_HTTP_HEADER_NOT_FOUND);
            }
        } else if (modifiers & HTTP_ADDREQ_FLAG_ADD_IF_NEW) {
            if (same != r->added.end()) return Fail(ERROR_HTTP_HEADER_ALREADY_EXISTS);
            r->added.push_back(line);
        } else {
            r->added.push_back(line);
        }
    }
    return 1;
}

namespace inet {
namespace {
std::mutex g_probeLock;
std::function<bool()> g_probe;
} // namespace

// An empty function brings back the check of the network interfaces.
void SetConnectedStateProbe(std::function<bool()> probe) {
    std::lock_guard<std::mutex> g(g_probeLock);
    g_probe = std::move(probe);
}

// True if an interface other than loopback is up with an IPv4 or IPv6 address; it does not test
// whether anything can be reached. The address is checked for null first, because getifaddrs lists
// interfaces without one. A failed query counts as not connected.
bool HasNetworkInterface() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return false;
    bool up = false;
    for (ifaddrs* i = list; i && !up; i = i->ifa_next)
        up = i->ifa_addr && (i->ifa_addr->sa_family == AF_INET || i->ifa_addr->sa_family == AF_INET6) &&
             (i->ifa_flags & IFF_UP) && !(i->ifa_flags & IFF_LOOPBACK);
    ::freeifaddrs(list);
    return up;
}

} // namespace inet

BOOL InternetGetConnectedState(DWORD* flags, DWORD) {
    // The probe is copied under the lock and called without it, so a slow probe blocks nobody and
    // one that sets a new probe does not deadlock.
    std::function<bool()> probe;
    {
        std::lock_guard<std::mutex> g(inet::g_probeLock);
        probe = inet::g_probe;
    }
    const bool connected = probe ? probe() : inet::HasNetworkInterface();
    if (flags) *flags = connected ? INTERNET_CONNECTION_LAN | INTERNET_CONNECTION_CONFIGURED : 0;
    return connected ? 1 : 0;
}

BOOL InternetGetConnectedStateExW(DWORD* flags, LPWSTR connectionName, DWORD nameLength, DWORD reserved) {
    const BOOL connected = InternetGetConnectedState(flags, reserved);
    static const char16_t kName[] = u"LAN Connection";
    if (connectionName && nameLength > 0) {
        // Leaves room for the terminating zero and cuts a name that does not fit: the name has 14
        // characters, so a buffer of 8 gets "LAN Con". When not connected the name is empty.
        const DWORD n = std::min<DWORD>(nameLength - 1, connected ? DWORD(std::size(kName) - 1) : 0);
        std::memcpy(connectionName, kName, n * sizeof(WideChar));
        connectionName[n] = 0;
    }
    return connected;
}

DWORD RasEnumConnectionsW(RASCONNW* connections, DWORD* bytes, DWORD* count) {
    if (!bytes || !count) return ERROR_INVALID_PARAMETER;
    // The caller states the structure size in the first entry; a null array skips the check, since
    // it only asks for the size needed.
    if (connections && connections->dwSize != sizeof(RASCONNW)) return 632; // ERROR_INVALID_SIZE
    *count = 0;                                                             // no dial-up connections here
    *bytes = 0;
    return ERROR_SUCCESS;
}

// Here the lengths count characters and not bytes. A text of 10 characters needs a buffer of 11
// and returns 10.
BOOL InternetGetLastResponseInfoW(DWORD* error, LPWSTR buffer, DWORD* bufferLength) {
    if (!error || !bufferLength) return Fail(ERROR_INVALID_PARAMETER);
    *error = t_last.code;
    const DWORD needed = DWORD(t_last.text.size());
    if (!buffer || *bufferLength <= needed) {
        *bufferLength = needed + 1;
        // Calls SetLastError and not Fail, which would overwrite the very text that the caller is
        // about to fetch with a larger buffer.
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, t_last.text.c_str(), (needed + 1) * sizeof(WideChar));
    *bufferLength = needed;
    return 1;
}
