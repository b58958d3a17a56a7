#pragma once
// The HTTP client: GET and POST requests over the WinInet stand-in, run as tasks of the task
// dispatcher or at once in the calling thread, with the body streamed to a handler, a range
// start for resumed downloads, cancellation between steps and failures as an error record; the
// process-wide connection settings with their INI section "Connection"; URL escaping.
//
// Requests are safe to build from outside text: a URL with CR, LF or other control characters
// is refused (extra request headers travel as their own argument, and their lines are checked
// too); TLS peers are always verified; redirects stay on http/https and never go from https to
// http. The proxy of the settings serves http and https addresses, and its credentials are sent
// only to that proxy (the user-defined mode). The stored proxy password is protected with the
// user's data protection; older scrambled records are read and rewritten protected.
//
// Threading: asynchronous requests run on the dispatcher's pool threads. OnAsyncData is called
// on that thread; OnSyncAccept, OnProgress and OnSyncComplete run in the main thread while the
// worker waits. Synchronous requests call everything in the calling thread. The settings are
// read by request threads without a lock: change them in the main thread between requests.

#include "platform/rtl/Interfaces.h"
#include "platform/rtl/Types.h"
#include "runtime/foundation/VUX.Classes.h"
#include "runtime/foundation/VUX.Threading.h"

class TStream;
class TVUXIniFile;

enum TVUXWebConnectionMode : Byte { ncmDirect = 0, ncmSystemDefaults = 1, ncmUserDefined = 2 };

struct TVUXWebProxyInfo {
    UnicodeString Server;     // proxy host
    UnicodeString ServerPort; // as text
    UnicodeString UserName;
    UnicodeString UserPass;
    void Reset() { *this = {}; }
};

struct TVUXWebErrorInfo {
    Integer ErrorCode =
        0; // 0 success; -1 our own failure; -2 cancelled; -3 refused; else a system or HTTP code
    UnicodeString ErrorMessage;
    void Reset() { *this = {}; }
    // "Error: %d\r\n%s"
    UnicodeString ToString() const;
};

class TVUXWebSettings : public TObject {
    ZOLV_CLASS(TVUXWebSettings, TObject)
public:
    TVUXWebSettings() = default;

    TVUXWebConnectionMode ConnectionMode = ncmSystemDefaults;
    TVUXWebProxyInfo Proxy;
    UnicodeString UserAgent = u"Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 6.0)";

    Integer ConnectionTimeOut() const { return FConnectionTimeOut; }
    // Clamped to 1000..30000 ms.
    void SetConnectionTimeOut(Integer ms);

    // Section "Connection": "Mode", "TimeOut" and the binary "Proxy" record. A record in one of
    // the older forms (the password scrambled, or not at all) is written back at once in the
    // current form, so that form is not kept in the file.
    void ConfigLoad(TVUXIniFile* ini);
    void ConfigSave(TVUXIniFile* ini);

private:
    void SaveProxy(TVUXIniFile* ini) const;

    Integer FConnectionTimeOut = 5000;
    // The protected form of the password last read or written: written again while it still
    // holds the same password, so a save without a change leaves the file as it was (each
    // protection of the same text gives other bytes).
    mutable UnicodeString FProtectedPass;
};

// The process-wide settings, created on the first call.
TVUXWebSettings* WebSettings();

struct IVUXWebHttpClientHandler : IUnknown {
    ZOLV_INTERFACE(IVUXWebHttpClientHandler, "{004AB48B-233A-423E-BA95-E446A24F6E9E}")
    // A block of the body, on the worker thread: the bytes consumed.
    virtual Integer OnAsyncData(const void* data, Integer count) = 0;
    // Once the response headers are in; accept arrives true.
    virtual void OnSyncAccept(const UnicodeString& contentType, Int64 contentSize, BOOL& accept) = 0;
    // Once at the end of every request started; canceled is -1 when it was cancelled, else 0.
    virtual void OnSyncComplete(const TVUXWebErrorInfo& errorInfo, BOOL canceled) = 0;
};

struct IVUXWebHttpClientProgressHandler : IUnknown {
    ZOLV_INTERFACE(IVUXWebHttpClientProgressHandler, "{1753B15A-DC16-4F19-8EBC-615C5209700B}")
    virtual void OnProgress(Int64 contentSize, Int64 position) = 0;
};

// One request.
class TVUXWebHttpClientTask : public TVUXTask {
    ZOLV_CLASS(TVUXWebHttpClientTask, TVUXTask)
public:
    // Parses the URL; extra headers are "Name: value" lines separated by CR LF.
    TVUXWebHttpClientTask(const UnicodeString& url, IVUXWebHttpClientHandler* handler,
                          TVUXTaskPriority priority, Int64 rangeStart = 0,
                          const UnicodeString& extraHeaders = {});

    void Complete() override;
    void Execute() override;
    TVUXTaskPriority GetPriority() override { return Priority; }

    Int64 ContentSize = 0;
    Int64 Position = 0;
    UnicodeString ContentType;
    UnicodeString ExtraHeaders;
    TVUXWebErrorInfo ErrorInfo;
    ComPtr<IVUXWebHttpClientHandler> Handler;
    UnicodeString Host;
    Int64 RangeStart = 0;
    UnicodeString Path;
    Word Port = 0;
    RawByteString PostData;
    bool IsPost = false;
    TVUXTaskPriority Priority = atpNormal;
    ComPtr<IVUXWebHttpClientProgressHandler> ProgressHandler;
    bool IsHTTPS = false;
    BOOL Accept = 1;
    // Set by InternalRequest: false runs the handler calls in the calling thread.
    bool Async = true;

private:
    void InMainThread(const std::function<void()>& call);
    void Run();

    bool FValidUrl = true;
};

// The handler of the synchronous forms: writes the body to the stream, refuses more than
// MaxSize bytes (0: no limit), with or without a Content-Length.
class TVUXWebHttpClientSyncTaskHandler : public TVUXUnknownObject, public IVUXWebHttpClientHandler {
    ZOLV_CLASS(TVUXWebHttpClientSyncTaskHandler, TVUXUnknownObject)
    ZOLV_INTERFACES(TVUXUnknownObject, IVUXWebHttpClientHandler)
public:
    TVUXWebHttpClientSyncTaskHandler(TStream* stream, Int64 maxSize) : MaxSize(maxSize), Stream(stream) {}

    Integer OnAsyncData(const void* data, Integer count) override;
    void OnSyncAccept(const UnicodeString& contentType, Int64 contentSize, BOOL& accept) override;
    void OnSyncComplete(const TVUXWebErrorInfo& errorInfo, BOOL canceled) override;

    TVUXWebErrorInfo ErrorInfo;
    Int64 MaxSize = 0;
    TStream* Stream = nullptr;

private:
    Int64 FWritten = 0;
};

class TVUXWebHttpClient {
public:
    TVUXWebHttpClient() = delete;

    // Async: a dispatcher task whose handle is returned; else run at once, 0 returned.
    static TVUXTaskHandle Get(const UnicodeString& url, IVUXWebHttpClientHandler* handler, bool async,
                              TVUXTaskPriority priority, const UnicodeString& extraHeaders = {});
    static TVUXTaskHandle Get(const UnicodeString& url, IVUXWebHttpClientHandler* handler, Int64 rangeStart,
                              bool async, TVUXTaskPriority priority, const UnicodeString& extraHeaders = {});
    // The body is sent as it stands, as a form ("application/x-www-form-urlencoded").
    static TVUXTaskHandle Post(const UnicodeString& url, const RawByteString& postData,
                               IVUXWebHttpClientHandler* handler, bool async, TVUXTaskPriority priority,
                               const UnicodeString& extraHeaders = {});

    // In the calling thread, the body into the stream; true when the error record's code is 0.
    static bool GetNoThread(const UnicodeString& url, TStream* stream, Int64 rangeStart, Int64 sizeLimit,
                            TVUXWebErrorInfo& errorInfo);
    static bool GetNoThread(const UnicodeString& url, TStream* stream, TVUXWebErrorInfo& errorInfo);
    // With a size limit (0: none) and range start 0.
    static bool GetNoThread(const UnicodeString& url, TStream* stream, Int64 sizeLimit,
                            TVUXWebErrorInfo& errorInfo);
    static bool PostNoThread(const UnicodeString& url, const RawByteString& postData, TStream* stream,
                             TVUXWebErrorInfo& errorInfo);

    static void Cancel(TVUXTaskHandle handle, bool wait);
    static bool WaitForComplete(TVUXTaskHandle handle);
    // Takes the task: adds it to the dispatcher (async) or runs and frees it.
    static TVUXTaskHandle InternalRequest(TVUXWebHttpClientTask* task, bool async);
};

// The 22 characters "% <>#{}|\^~[]`;/?:@=&$" as %XX (the percent sign first); nothing else.
UnicodeString acURLEscape(const UnicodeString& text);
// %XX (either case) as the byte of that value in the ANSI code page; a stray "%" stays.
UnicodeString acURLDecode(const UnicodeString& text);
