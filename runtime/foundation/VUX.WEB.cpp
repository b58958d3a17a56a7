// The HTTP client over the WinInet stand-in, and the connection settings.

#include "runtime/foundation/VUX.WEB.h"

#include "platform/crypt/DataProtection.h"
#include "platform/inet/WinInet.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/NumberConv.h"
#include "platform/rtl/Streams.h"
#include "platform/win/CommandLine.h"
#include "runtime/foundation/VUX.INI.h"
#include "runtime/foundation/VUX.StreamUtils.h"
#include "runtime/foundation/VUX.StringsUtils.Encoding.h"
#include "runtime/foundation/VUX.StringsUtils.h"

#include <cstring>
#include <memory>
#include <vector>

// Sends HTTP requests through WinInet and keeps the connection settings, with the proxy record
// stored in an INI file. A request is a task: its constructor splits the URL, Run opens session,
// connection and request, lets the handler accept the response and feeds it the body block by
// block, and Complete reports the outcome. An asynchronous request goes to the task dispatcher and
// makes its accept, progress and completion calls in the main thread, while body data is delivered
// on the thread that runs the task. A synchronous request does it all on the caller's thread.
// Failed WinInet calls end up in ErrorInfo, where code 0 means success.
ZOLV_CLASS_IMPL(TVUXWebSettings)
ZOLV_CLASS_IMPL(TVUXWebHttpClientTask)
ZOLV_CLASS_IMPL(TVUXWebHttpClientSyncTaskHandler)

namespace {

// Negative, so that they stay apart from the HTTP status and WinInet codes that go into the same
// ErrorCode field.
constexpr Integer kErrorOwn = -1;
constexpr Integer kErrorCanceled = -2;
constexpr Integer kErrorRefused = -3;
// The most body bytes handed to OnAsyncData in one call; cancellation is checked once per block.
constexpr DWORD kBlockSize = 8192;

constexpr const char16_t* kSection = u"Connection";
// The scramble of the proxy record's server, port and user name (and of passwords of older
// records): an obfuscation of the file format, not a protection.
constexpr const char16_t* kScrambleKey = u"ZOLV3Proxy";
// Opens a record whose fields are scrambled. ConfigLoad takes the fields of a record without it as
// plain text.
constexpr char kRecordMarker[4] = {'X', 'R', 'P', '\0'};
// The start of a blob of our data protection, as hexadecimal text.
constexpr const char16_t* kProtectedPrefix = u"5A445031";

TVUXWebErrorInfo Error(Integer code, const UnicodeString& text) {
    TVUXWebErrorInfo e;
    e.ErrorCode = code;
    e.ErrorMessage = text;
    return e;
}

// The failure of the last WinInet call of this thread.
TVUXWebErrorInfo WinInetError() {
    // Read first, because the WinInet call below may replace it.
    const DWORD lastError = GetLastError();
    DWORD code = 0;
    std::vector<WideChar> buffer(256);
    DWORD length = DWORD(buffer.size());
    BOOL ok = InternetGetLastResponseInfoW(&code, buffer.data(), &length);
    // A response text too long for the first buffer is fetched again with the length that call
    // reported, plus one for the terminator.
    if (!ok && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        buffer.resize(length + 1);
        length = DWORD(buffer.size());
        ok = InternetGetLastResponseInfoW(&code, buffer.data(), &length);
    }
    // The server's response text wins over the plain system code, and kErrorOwn is left when
    // neither tells anything, so the result never carries code 0.
    if (ok && code != 0) return Error(Integer(code), UnicodeString(buffer.data(), length));
    if (lastError != 0) return Error(Integer(lastError), Format(u"System error %d", {Integer(lastError)}));
    return Error(kErrorOwn, u"Unknown connection error.");
}

// Closes the WinInet handles it holds in reverse order.
class HandleStack {
public:
    // Run pushes session, connection and request in that order, so each is closed before the
    // handle it was opened from, also on an early return.
    ~HandleStack() {
        for (auto it = handles_.rbegin(); it != handles_.rend(); ++it)
            InternetCloseHandle(*it);
    }
    HINTERNET Push(HINTERNET h) {
        // A null handle is passed through without being kept, so the caller can test the result as
        // if it came straight from the open call.
        if (h) handles_.push_back(h);
        return h;
    }

private:
    std::vector<HINTERNET> handles_;
};

bool HasControlCharacters(const UnicodeString& s) {
    for (WideChar c : s)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

// Gives 0 for text that is no number and for numbers outside 1 to 65535: 8080 stays 8080, 70000
// becomes 0.
Word PortNumber(const UnicodeString& text) {
    const Integer n = StrToIntDef(text, 0);
    return n > 0 && n <= 65535 ? Word(n) : 0;
}

// The same call scrambles and restores: SaveProxy writes its result, and ConfigLoad applies it
// again to what was read.
UnicodeString Scrambled(UnicodeString text) {
    WideCryptStringXOR(text, kScrambleKey);
    return text;
}

UnicodeString ProtectPassword(const UnicodeString& password) {
    if (password.empty()) return {};
    // The blob is measured in bytes: a password of 8 characters is 16 bytes, without a terminator.
    DATA_BLOB in{DWORD(password.size() * 2), reinterpret_cast<BYTE*>(const_cast<WideChar*>(password.data()))};
    DATA_BLOB out;
    // Never in the clear: a password that cannot be protected is not stored.
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return {};
    // The protected bytes become text because the record stores the password as a string field.
    const UnicodeString hex = TVUXHexcode::Encode(out.pbData, NativeInt(out.cbData));
    LocalFree(out.pbData);
    return hex;
}

// When decoding or unprotecting fails the result is false and password keeps the value it had.
bool UnprotectPassword(const UnicodeString& hex, UnicodeString& password) {
    TMemoryStream bytes;
    if (!TVUXHexcode::Decode(hex, &bytes)) return false;
    DATA_BLOB in{DWORD(bytes.Size()), static_cast<BYTE*>(bytes.Memory())};
    DATA_BLOB out;
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return false;
    password.assign(out.cbData / 2, u'\0');
    std::memcpy(password.data(), out.pbData, password.size() * 2);
    // The clear text is overwritten before the buffer that CryptUnprotectData allocated is given
    // back.
    std::memset(out.pbData, 0, out.cbData);
    LocalFree(out.pbData);
    return true;
}

} // namespace

UnicodeString TVUXWebErrorInfo::ToString() const {
    return Format(u"Error: %d\r\n%s", {ErrorCode, ErrorMessage});
}

// --- Settings ------------------------------------------------------------------------------

void TVUXWebSettings::SetConnectionTimeOut(Integer ms) {
    // Milliseconds, held between 1000 and 30000: 0 becomes 1000 and 60000 becomes 30000.
    // ConfigLoad comes through here too, so an odd INI value cannot get past the range.
    FConnectionTimeOut = ms <= 1000 ? 1000 : ms > 30000 ? 30000 : ms;
}

// Without a Proxy entry the current proxy stays as it is. Otherwise three kinds of record are
// understood: unmarked with plain fields, marked with a scrambled password, and marked with a
// protected one. A password found in either of the first two is saved again at once in the
// protected form.
void TVUXWebSettings::ConfigLoad(TVUXIniFile* ini) {
    const Integer mode = ini->ReadInteger(kSection, u"Mode", 1);
    // Clamped before the cast: -1 gives mode 0 and 7 gives mode 2.
    ConnectionMode = TVUXWebConnectionMode(mode < 0 ? 0 : mode > 2 ? 2 : mode);
    SetConnectionTimeOut(ini->ReadInteger(kSection, u"TimeOut", 5000));
    if (!ini->ExistsKey(kSection, u"Proxy")) return;
    TMemoryStream record;
    ini->ReadStream(kSection, u"Proxy", &record);
    record.SetPosition(0);
    char marker[4] = {};
    const bool marked = record.Read(marker, 4) == 4 && std::memcmp(marker, kRecordMarker, 4) == 0;
    // Without a marker those four bytes already belong to the first field, so reading starts over.
    if (!marked) record.SetPosition(0);
    TVUXWebProxyInfo p;
    // The order of the four reads is the record's format and has to match the writes in SaveProxy.
    p.Server = StreamReadStringWithLen(&record);
    p.ServerPort = StreamReadStringWithLen(&record);
    p.UserName = StreamReadStringWithLen(&record);
    const UnicodeString pass = StreamReadStringWithLen(&record);
    bool legacy = !marked && !pass.empty();
    // Drops the blob of an earlier load; it is set again only when the one just read opens, so it
    // belongs to the password in Proxy.
    FProtectedPass.clear();
    if (marked) {
        p.Server = Scrambled(p.Server);
        p.ServerPort = Scrambled(p.ServerPort);
        p.UserName = Scrambled(p.UserName);
        if (!pass.empty() && UnprotectPassword(pass, p.UserPass)) {
            FProtectedPass = pass;
        } else if (!pass.empty()) {
            // Ours under another key (another user or machine) is lost; anything else is the
            // older scrambled form.
            if (!WideIsSubString(pass, kProtectedPrefix)) {
                p.UserPass = Scrambled(pass);
                legacy = true;
            }
        }
    } else {
        p.UserPass = pass;
    }
    Proxy = p;
    // Comes after the assignment above, because SaveProxy writes from Proxy and not from the
    // record.
    if (legacy) SaveProxy(ini);
}

void TVUXWebSettings::SaveProxy(TVUXIniFile* ini) const {
    TMemoryStream record;
    record.WriteBuffer(kRecordMarker, 4);
    StreamWriteStringWithLen(&record, Scrambled(Proxy.Server));
    StreamWriteStringWithLen(&record, Scrambled(Proxy.ServerPort));
    StreamWriteStringWithLen(&record, Scrambled(Proxy.UserName));
    UnicodeString kept;
    // The protected text is reused as long as it still opens to the current password. It is made
    // anew when the password changed or the old text no longer opens; an empty password leads to
    // an empty text.
    if (Proxy.UserPass.empty() || FProtectedPass.empty() || !UnprotectPassword(FProtectedPass, kept) ||
        kept != Proxy.UserPass)
        FProtectedPass = ProtectPassword(Proxy.UserPass);
    // The comparison left the clear password in kept, so its characters are overwritten before the
    // string goes.
    std::fill(kept.begin(), kept.end(), u'\0');
    StreamWriteStringWithLen(&record, FProtectedPass);
    ini->WriteStream(kSection, u"Proxy", &record);
}

void TVUXWebSettings::ConfigSave(TVUXIniFile* ini) {
    // The last arguments here and in the next call, 1 and 5000, match the defaults in ConfigLoad;
    // change them together.
    ini->WriteInteger(kSection, u"Mode", Integer(ConnectionMode), 1);
    ini->WriteInteger(kSection, u"TimeOut", FConnectionTimeOut, 5000);
    SaveProxy(ini);
}

TVUXWebSettings* WebSettings() {
    // Built once on the first call, even when several threads arrive together. Run reads this one
    // object for each request, so a changed setting reaches later requests.
    static const std::unique_ptr<TVUXWebSettings> settings(rtl::New<TVUXWebSettings>());
    return settings.get();
}

// --- Request task --------------------------------------------------------------------------

TVUXWebHttpClientTask::TVUXWebHttpClientTask(const UnicodeString& url, IVUXWebHttpClientHandler* handler,
                                             TVUXTaskPriority priority, Int64 rangeStart,
                                             const UnicodeString& extraHeaders)
    : ExtraHeaders(extraHeaders), Handler(handler), RangeStart(rangeStart), Priority(priority) {
    // Progress is optional: Run reports it only when the handler also offers this interface.
    ProgressHandler = Handler.As<IVUXWebHttpClientProgressHandler>();
    // A URL must not carry header lines or anything else unprintable.
    FValidUrl = !HasControlCharacters(url);
    // The URL is taken apart from the left: host:8080/a?b=1 gives Host host, Port 8080 and Path
    // /a?b=1.
    UnicodeString rest = url;
    const size_t scheme = rest.find(u"://");
    if (scheme != UnicodeString::npos) {
        IsHTTPS = WideSameText(rest.substr(0, scheme), u"https");
        rest.erase(0, scheme + 3);
    }
    const size_t slash = rest.find(u'/');
    UnicodeString hostPart = rest.substr(0, slash);
    Path = slash == UnicodeString::npos ? UnicodeString() : rest.substr(slash);
    // A bracketed IPv6 host has colons of its own, so the search for the colon before the port
    // starts at the closing bracket.
    const size_t close = hostPart[0] == u'[' ? hostPart.find(u']') : UnicodeString::npos;
    const size_t colon = hostPart.find(u':', close == UnicodeString::npos ? 0 : close);
    if (!hostPart.empty() && hostPart[0] == u'[' && close != UnicodeString::npos) {
        Host = hostPart.substr(1, close - 1); // an IPv6 address
    } else {
        Host = hostPart.substr(0, colon);
    }
    // A port in the URL wins over the default of the scheme. One that PortNumber rejects leaves
    // Port at 0.
    if (colon != UnicodeString::npos)
        Port = PortNumber(hostPart.substr(colon + 1));
    else
        Port = IsHTTPS ? 443 : 80;
}

// The asynchronous path waits until the main thread has made the call, which is why call can be
// captured by reference and results such as Accept can be read right afterwards.
void TVUXWebHttpClientTask::InMainThread(const std::function<void()>& call) {
    if (!Async) return call();
    RunInMainThread([&call](void*) { call(); }, nullptr);
}

void TVUXWebHttpClientTask::Execute() {
    // A rejected URL opens no connection; Complete still runs afterwards and reports the error.
    if (!FValidUrl) {
        ErrorInfo = Error(Integer(ERROR_INTERNET_INVALID_URL), u"The URL is invalid.");
        return;
    }
    Run();
}

// A failed step stores its error and returns. A return because of cancellation stores nothing,
// since Complete fills in that error itself.
void TVUXWebHttpClientTask::Run() {
    const TVUXWebSettings& settings = *WebSettings();
    HandleStack handles;
    const bool userProxy = settings.ConnectionMode == ncmUserDefined;
    // With server proxy and port 3128 the list below reads http=proxy:3128 https=proxy:3128. It is
    // used only in the user-defined mode.
    const UnicodeString proxyAddress = settings.Proxy.Server + u":" + settings.Proxy.ServerPort;
    // The named proxy serves both schemes.
    const UnicodeString proxyList = u"http=" + proxyAddress + u" https=" + proxyAddress;
    const DWORD access = settings.ConnectionMode == ncmDirect ? INTERNET_OPEN_TYPE_DIRECT
                         : userProxy                          ? INTERNET_OPEN_TYPE_PROXY
                                                              : INTERNET_OPEN_TYPE_PRECONFIG;
    HINTERNET internet =
        handles.Push(InternetOpenW(nullptr, access, userProxy ? proxyList.c_str() : nullptr, u"", 0));
    if (!internet) {
        ErrorInfo = WinInetError();
        return;
    }
    const DWORD timeout = DWORD(settings.ConnectionTimeOut());
    // Set on the session before anything is opened from it, so that the connection and the request
    // take the limits over. Connecting, sending and receiving each get the full time, so a request
    // may last longer than one time-out.
    for (DWORD option : {INTERNET_OPTION_DATA_SEND_TIMEOUT, INTERNET_OPTION_DATA_RECEIVE_TIMEOUT,
                         INTERNET_OPTION_CONNECT_TIMEOUT})
        InternetSetOptionW(internet, option, &timeout, sizeof timeout);

    // Cancellation is looked at between calls, so a call in progress has to return first.
    if (GetCanceled()) return;
    HINTERNET connection = handles.Push(
        InternetConnectW(internet, Host.c_str(), Port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0));
    if (!connection) {
        ErrorInfo = WinInetError();
        return;
    }
    // The credentials belong to the configured proxy only.
    if (userProxy && !settings.Proxy.UserName.empty()) {
        InternetSetOptionW(connection, INTERNET_OPTION_PROXY_USERNAME, settings.Proxy.UserName.c_str(),
                           DWORD(settings.Proxy.UserName.size()));
        InternetSetOptionW(connection, INTERNET_OPTION_PROXY_PASSWORD, settings.Proxy.UserPass.c_str(),
                           DWORD(settings.Proxy.UserPass.size()));
    }

    if (GetCanceled()) return;
    const DWORD flags = IsHTTPS ? 0x80C00003 : 0x80000003;
    HINTERNET request = handles.Push(HttpOpenRequestW(connection, IsPost ? u"POST" : u"GET", Path.c_str(),
                                                      nullptr, nullptr, nullptr, flags, 0));
    if (!request) {
        ErrorInfo = WinInetError();
        return;
    }
    const Word defaultPort = IsHTTPS ? 443 : 80;
    // The constructor took the brackets off an IPv6 host, and the header needs them back. The port
    // is named only when it differs from the default: 8080 adds :8080, while 80 over HTTP adds
    // nothing.
    UnicodeString host = Host.find(u':') != UnicodeString::npos ? u"[" + Host + u"]" : Host;
    if (Port != 0 && Port != defaultPort) host += u":" + IntToStr(Port);
    UnicodeString headers = u"Host: " + host + u"\r\nUser-Agent: " + settings.UserAgent +
                            u"\r\nKeep-Alive: 300\r\nConnection: keep-alive\r\n";
    if (IsPost) headers += u"Content-Type: application/x-www-form-urlencoded\r\n";
    // A RangeStart of 500 asks for bytes=500-, that is, everything after the first 500 bytes; 0
    // asks for the whole resource without this header.
    if (RangeStart > 0) headers += u"Range: bytes=" + IntToStr(RangeStart) + u"-\r\n";
    if (!ExtraHeaders.empty()) {
        headers += ExtraHeaders;
        // The caller's headers may lack their last line break. Without it the empty line below
        // would only end the last header and not the header block.
        if (headers.size() < 2 || headers.compare(headers.size() - 2, 2, u"\r\n") != 0) headers += u"\r\n";
    }
    headers += u"\r\n";
    if (!HttpSendRequestW(request, headers.c_str(), DWORD(headers.size()), IsPost ? PostData.data() : nullptr,
                          IsPost ? DWORD(PostData.size()) : 0)) {
        ErrorInfo = WinInetError();
        return;
    }

    WideChar text[1024];
    // Counted in bytes both ways: the whole buffer goes in, and the nine characters of text/html
    // come back as 18.
    DWORD length = sizeof text;
    ContentType = HttpQueryInfoW(request, HTTP_QUERY_CONTENT_TYPE, text, &length, nullptr)
                      ? UnicodeString(text, length / sizeof(WideChar))
                      : UnicodeString();
    std::uint64_t size64 = 0;
    length = sizeof size64;
    // Without a readable Content-Length the size is 0, so 0 can mean unknown as well as empty.
    ContentSize = HttpQueryInfoW(request, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER64, &size64,
                                 &length, nullptr)
                      ? Int64(size64)
                      : 0;
    DWORD status = 0;
    length = sizeof status;
    HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &length, nullptr);
    // A server that answers a range request with the whole resource would have it appended to
    // the part the caller already holds.
    if (RangeStart > 0 && (ContentSize == 0 || status == 200)) {
        ErrorInfo = Error(kErrorOwn, u"Range is not supported by Server");
        return;
    }
    // An HTTP error is noted but does not end the request: the handler is still asked to accept,
    // and the body of an error page is still delivered to it.
    if (status < 200 || status > 299) {
        length = sizeof text;
        const UnicodeString statusText =
            HttpQueryInfoW(request, HTTP_QUERY_STATUS_TEXT, text, &length, nullptr)
                ? UnicodeString(text, length / sizeof(WideChar))
                : UnicodeString();
        ErrorInfo = Error(Integer(status), statusText);
    }
    // Starts as yes, so a handler that leaves the argument alone accepts the response.
    Accept = 1;
    InMainThread([this] { Handler->OnSyncAccept(ContentType, ContentSize, Accept); });
    if (!Accept) {
        ErrorInfo = Error(kErrorRefused, u"Content type is not accepted");
        return;
    }

    std::vector<Byte> block(kBlockSize);
    for (;;) {
        if (GetCanceled()) return;
        DWORD available = 0;
        if (!InternetQueryDataAvailable(request, &available, 0, 0)) {
            ErrorInfo = WinInetError(); // a body cut short is a failure, not the end
            return;
        }
        // Serves only as the test for the end of the body; the read below asks for a full block
        // whatever the number is.
        if (available == 0) return;
        DWORD read = 0;
        if (!InternetReadFile(request, block.data(), kBlockSize, &read)) {
            ErrorInfo = WinInetError();
            return;
        }
        if (read == 0) return;
        // The handler answers with the number of bytes it took. Fewer than offered ends the
        // transfer, which is also how the synchronous handler enforces its size limit.
        if (Handler->OnAsyncData(block.data(), Integer(read)) < Integer(read)) {
            ErrorInfo = Error(kErrorOwn, u"Cannot write data to the stream.");
            return;
        }
        // Moved on after the handler has taken the block, so progress does not count refused data.
        Position += read;
        if (ProgressHandler) InMainThread([this] { ProgressHandler->OnProgress(ContentSize, Position); });
    }
}

void TVUXWebHttpClientTask::Complete() {
    TVUXTask::Complete();
    // Read once, because a cancel may arrive from another thread meanwhile and the error and the
    // flag passed on must agree. Cancellation replaces any error that Run left.
    const bool canceled = GetCanceled();
    if (canceled) ErrorInfo = Error(kErrorCanceled, u"The operation has been canceled by user.");
    InMainThread([this, canceled] { Handler->OnSyncComplete(ErrorInfo, canceled ? -1 : 0); });
}

// --- Synchronous handler -------------------------------------------------------------------

Integer TVUXWebHttpClientSyncTaskHandler::OnAsyncData(const void* data, Integer count) {
    // A MaxSize of 0 sets no limit. With a limit of 1000 and 900 bytes written, a block of 100
    // still fits, while one of 200 is refused whole and Run stops.
    if (MaxSize > 0 && FWritten + count > MaxSize) return 0; // over the limit: no Content-Length told us
    // A short write is passed on as it is, and Run turns it into an error.
    const Integer written = Integer(Stream->Write(data, count));
    FWritten += written;
    return written;
}

void TVUXWebHttpClientSyncTaskHandler::OnSyncAccept(const UnicodeString&, Int64 contentSize, BOOL& accept) {
    // A response of unknown size arrives as 0 and is accepted; OnAsyncData then watches the limit
    // as data comes in.
    accept = MaxSize == 0 || contentSize <= MaxSize;
}

void TVUXWebHttpClientSyncTaskHandler::OnSyncComplete(const TVUXWebErrorInfo& errorInfo, BOOL) {
    // Copied, because the task that holds the original is freed before GetNoThread and
    // PostNoThread look at the result.
    ErrorInfo = errorInfo;
}

// --- Client --------------------------------------------------------------------------------

TVUXTaskHandle TVUXWebHttpClient::InternalRequest(TVUXWebHttpClientTask* task, bool async) {
    // Set before the task is handed over, since a pool thread may start it at once. From Add on
    // the dispatcher owns the task, so it is not touched here again.
    task->Async = async;
    if (async) return TaskDispatcher()->Add(task);
    // The caller's thread takes the dispatcher's part, Execute and then Complete, and the task is
    // freed even when one of them throws.
    std::unique_ptr<TVUXWebHttpClientTask> owned(task);
    owned->Execute();
    owned->Complete();
    // There is no task left to cancel or wait for, and 0 is the handle that says so.
    return 0;
}

TVUXTaskHandle TVUXWebHttpClient::Get(const UnicodeString& url, IVUXWebHttpClientHandler* handler, bool async,
                                      TVUXTaskPriority priority, const UnicodeString& extraHeaders) {
    // A full download is a ranged one from offset 0, for which Run sends no Range header.
    return Get(url, handler, 0, async, priority, extraHeaders);
}

TVUXTaskHandle TVUXWebHttpClient::Get(const UnicodeString& url, IVUXWebHttpClientHandler* handler,
                                      Int64 rangeStart, bool async, TVUXTaskPriority priority,
                                      const UnicodeString& extraHeaders) {
    return InternalRequest(new TVUXWebHttpClientTask(url, handler, priority, rangeStart, extraHeaders),
                           async);
}

TVUXTaskHandle TVUXWebHttpClient::Post(const UnicodeString& url, const RawByteString& postData,
                                       IVUXWebHttpClientHandler* handler, bool async,
                                       TVUXTaskPriority priority, const UnicodeString& extraHeaders) {
    auto* task = new TVUXWebHttpClientTask(url, handler, priority, 0, extraHeaders);
    // Both fields are filled in before the task is handed over, because it may be running by the
    // time InternalRequest returns.
    task->IsPost = true;
    task->PostData = postData;
    return InternalRequest(task, async);
}

bool TVUXWebHttpClient::GetNoThread(const UnicodeString& url, TStream* stream, Int64 rangeStart,
                                    Int64 sizeLimit, TVUXWebErrorInfo& errorInfo) {
    // The handler can live on the stack because the request is synchronous: the task is finished
    // and freed when Get returns.
    TVUXWebHttpClientSyncTaskHandler handler(stream, sizeLimit);
    Get(url, &handler, rangeStart, false, atpNormal);
    errorInfo = handler.ErrorInfo;
    // On false the stream may still have received part of the body or the text of an error page.
    return errorInfo.ErrorCode == 0;
}

bool TVUXWebHttpClient::GetNoThread(const UnicodeString& url, TStream* stream, TVUXWebErrorInfo& errorInfo) {
    // The zeros stand for a start at the first byte and for no size limit.
    return GetNoThread(url, stream, 0, 0, errorInfo);
}

bool TVUXWebHttpClient::GetNoThread(const UnicodeString& url, TStream* stream, Int64 sizeLimit,
                                    TVUXWebErrorInfo& errorInfo) {
    return GetNoThread(url, stream, 0, sizeLimit, errorInfo);
}

bool TVUXWebHttpClient::PostNoThread(const UnicodeString& url, const RawByteString& postData, TStream* stream,
                                     TVUXWebErrorInfo& errorInfo) {
    TVUXWebHttpClientSyncTaskHandler handler(stream, 0);
    Post(url, postData, &handler, false, atpNormal);
    errorInfo = handler.ErrorInfo;
    return errorInfo.ErrorCode == 0;
}

void TVUXWebHttpClient::Cancel(TVUXTaskHandle handle, bool wait) {
    TaskDispatcher()->Cancel(handle, wait);
}

bool TVUXWebHttpClient::WaitForComplete(TVUXTaskHandle handle) {
    // Gives false when no task has the handle, as with the 0 that a synchronous request returns.
    return TaskDispatcher()->WaitFor(handle);
}

// --- URL helpers ---------------------------------------------------------------------------

UnicodeString acURLEscape(const UnicodeString& text) {
    // The percent sign has to come first, because each replacement adds new ones. Placed later it
    // would escape those again: a space would turn into %20 and then into %2520. Characters not
    // listed, such as accented letters, stay as they are.
    static const char16_t kEscaped[] = u"% <>#{}|\\^~[]`;/?:@=&$";
    UnicodeString out = text;
    for (const char16_t* c = kEscaped; *c; ++c) {
        const UnicodeString code = Format(u"%%%.2X", {Integer(*c)});
        out = WideStringReplace(out, UnicodeString(1, *c), code, TReplaceFlags{rfReplaceAll});
    }
    return out;
}

UnicodeString acURLDecode(const UnicodeString& text) {
    UnicodeString out;
    std::string run; // decoded bytes, converted together so multi-byte code pages keep their characters
    // Runs before each plain character and once at the end, so decoded bytes and copied text keep
    // their order.
    auto flush = [&] {
        if (run.empty()) return;
        out += rtl::DecodeCodePage(run, CP_ACP);
        run.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        Byte b;
        // Needs two hexadecimal digits after the percent sign: %41 adds the byte for A and skips
        // three characters in all, while %4 at the end or %zz is copied unchanged. A plus sign is
        // copied too and does not become a space.
        if (text[i] == u'%' && i + 2 < text.size() && TVUXHexcode::Decode(text[i + 1], text[i + 2], b)) {
            run += char(b);
            i += 2;
            continue;
        }
        flush();
        out += text[i];
    }
    flush();
    return out;
}
