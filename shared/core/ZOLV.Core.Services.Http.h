#pragma once
// The HTTP client service and the connection settings service: plug-ins' requests run in the
// foundation's HTTP client, on a task of the dispatcher unless the caller waits, and go through
// the process-wide connection settings.
//
// Threading story: the answer stream is written on the request's thread; the events object is
// called on the main thread (or on the caller's thread when it waits). The connection settings
// are read by request threads without a lock, as the foundation's settings are: plug-ins change
// them on the main thread between requests.

#include "runtime/foundation/VUX.WEB.h"
#include "shared/core/ZOLV.Core.Adapters.h"
#include "zolv/apiInternet.h"

// IZOLVErrorInfo over the foundation's error record (a code and a message; no details).
class TZOLVCoreServiceHttpClientErrorAdapter : public TInterfacedObject, public IZOLVErrorInfo {
    ZOLV_CLASS(TZOLVCoreServiceHttpClientErrorAdapter, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVErrorInfo)
public:
    explicit TZOLVCoreServiceHttpClientErrorAdapter(const TVUXWebErrorInfo& info) : info_(info) {}

    HRESULT GetInfo(int32_t* errorCode, IZOLVString** message, IZOLVString** details) noexcept override;
    // "Error: <code>" CR LF "<message>"
    HRESULT GetInfoFormatted(IZOLVString** text) noexcept override;
    HRESULT SetInfo(int32_t errorCode, IZOLVString* message, IZOLVString* details) noexcept override;

private:
    TVUXWebErrorInfo info_;
};

// The foundation's request and progress handler over the caller's answer stream and events.
class TZOLVCoreServiceHttpClientHandlerAdapter : public TInterfacedObject,
                                                 public IVUXWebHttpClientHandler,
                                                 public IVUXWebHttpClientProgressHandler {
    ZOLV_CLASS(TZOLVCoreServiceHttpClientHandlerAdapter, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IVUXWebHttpClientHandler, IVUXWebHttpClientProgressHandler)
public:
    TZOLVCoreServiceHttpClientHandlerAdapter(IZOLVStream* answer, IZOLVHTTPClientEvents* events);

    Integer OnAsyncData(const void* data, Integer count) override;
    void OnSyncAccept(const UnicodeString& contentType, Int64 contentSize, BOOL& accept) override;
    void OnSyncComplete(const TVUXWebErrorInfo& errorInfo, BOOL canceled) override;
    void OnProgress(Int64 contentSize, Int64 position) override;

private:
    ComPtr<IZOLVStream> answer_;
    ComPtr<IZOLVHTTPClientEvents> events_;
};

class TZOLVCoreServiceHttpClient : public TInterfacedObject, public IZOLVServiceHTTPClient {
    ZOLV_CLASS(TZOLVCoreServiceHttpClient, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVServiceHTTPClient)
public:
    // With Params holding "File\Offset" (64-bit) the bytes from that offset on.
    HRESULT Get(IZOLVString* url, int32_t flags, IZOLVStream* answerData,
                IZOLVHTTPClientEvents* eventsHandler, IZOLVConfig* params,
                uint32_t* taskID) noexcept override;
    // The body is every byte of postData from position 0 (none for nil).
    HRESULT Post(IZOLVString* url, int32_t flags, IZOLVStream* answerData, IZOLVStream* postData,
                 IZOLVHTTPClientEvents* eventsHandler, IZOLVConfig* params,
                 uint32_t* taskID) noexcept override;
    HRESULT Cancel(uint32_t taskID, int32_t flags) noexcept override;

private:
    HRESULT Request(IZOLVString* url, int32_t flags, IZOLVStream* answerData,
                    IZOLVHTTPClientEvents* eventsHandler, uint32_t* taskID, bool post, IZOLVStream* postData,
                    Int64 offset);
};

// The process-wide connection settings as a property list: 1 mode (0 direct, 1 the proxy below,
// 2 the system's settings; the foundation keeps the last two the other way round), 2 proxy
// server, 3 port, 4 user name, 5 password, 6 time-out in ms (kept within 1000..30000), 7 user
// agent. Saving them is the options page's job. The password is handed out only as property 5
// asks and is never written anywhere from here.
class TZOLVCoreServiceConnectionSettings : public TZOLVCustomPropertyListAdapter,
                                           public IZOLVServiceConnectionSettings {
    ZOLV_CLASS(TZOLVCoreServiceConnectionSettings, TZOLVCustomPropertyListAdapter)
    ZOLV_INTERFACES(TZOLVCustomPropertyListAdapter, IZOLVServiceConnectionSettings)
public:
    ZOLV_PROPERTY_LIST_METHODS

protected:
    HRESULT DoGetValueAsInt32(Integer propID, Integer& value) override;
    HRESULT DoSetValueAsInt32(Integer propID, Integer value) override;
    HRESULT DoGetValueAsObject(Integer propID, ComPtr<IUnknown>& obj) override;
    HRESULT DoSetValueAsObject(Integer propID, IUnknown* obj) override;

private:
    // The text field of a property, or null.
    static UnicodeString* TextOf(Integer propID);
};
