/*
 * Offers HTTP requests and the connection settings as services of the core. Get and Post meet in
 * Request, which wraps the caller's stream and events in a handler adapter and gives it to
 * TVUXWebHttpClient. The client reports back through that adapter: it asks whether to accept the
 * content, delivers data and progress, and finally signals completion, after which the adapter
 * lets go of both objects. The settings service works directly on the object that WebSettings()
 * returns. Both services are registered during static initialization.
 */
#include "shared/core/ZOLV.Core.Services.Http.h"

#include "platform/rtl/NumberConv.h"
#include "shared/core/ZOLV.Core.h"

ZOLV_CLASS_IMPL(TZOLVCoreServiceHttpClientErrorAdapter)
ZOLV_CLASS_IMPL(TZOLVCoreServiceHttpClientHandlerAdapter)
ZOLV_CLASS_IMPL(TZOLVCoreServiceHttpClient)
ZOLV_CLASS_IMPL(TZOLVCoreServiceConnectionSettings)

namespace {
// The body of a POST: the stream read from position 0 to its end.
RawByteString ReadAll(IZOLVStream* stream) {
    RawByteString data;
    if (!stream) return data;
    // The caller may have just filled the stream and left its position at the end, where a read
    // would find nothing.
    stream->Seek(0, ZOLV_SEEK_BEGIN);
    char block[65536];
    for (;;) {
        const Int64 read = stream->Read(block, sizeof block);
        // A negative count ends the body just as the end of the stream does; what was read before
        // it is kept.
        if (read <= 0) break;
        // The count comes from the caller's stream, so it is limited to the block: a reported
        // 70000 appends 65536 bytes, not memory beyond the array.
        data.append(block, static_cast<std::size_t>(std::min<Int64>(read, sizeof block)));
    }
    return data;
}
} // namespace

// --- Error information --------------------------------------------------------------------

HRESULT TZOLVCoreServiceHttpClientErrorAdapter::GetInfo(int32_t* errorCode, IZOLVString** message,
                                                        IZOLVString** details) noexcept {
    // Cleared before the check, so a call refused for one missing pointer still leaves no stale
    // pointer in the other. details stays null on success too.
    if (message) *message = nullptr;
    if (details) *details = nullptr;
    if (!errorCode || !message || !details) return E_INVALIDARG;
    return ApiGuard([&] {
        *errorCode = info_.ErrorCode;
        return MakeStringAdapter(info_.ErrorMessage, message);
    });
}

HRESULT TZOLVCoreServiceHttpClientErrorAdapter::GetInfoFormatted(IZOLVString** text) noexcept {
    if (!text) return E_INVALIDARG;
    *text = nullptr;
    return ApiGuard([&] {
        return MakeStringAdapter(u"Error: " + IntToStr(info_.ErrorCode) + u"\r\n" + info_.ErrorMessage, text);
    });
}

HRESULT TZOLVCoreServiceHttpClientErrorAdapter::SetInfo(int32_t errorCode, IZOLVString* message,
                                                        IZOLVString*) noexcept {
    return ApiGuard([&] {
        // Changes only this object's copy of the record; the details argument is ignored.
        info_.ErrorCode = errorCode;
        info_.ErrorMessage = TZOLVStringHelper::GetData(message);
        return S_OK;
    });
}

// --- Handler ------------------------------------------------------------------------------

TZOLVCoreServiceHttpClientHandlerAdapter::TZOLVCoreServiceHttpClientHandlerAdapter(
    IZOLVStream* answer, IZOLVHTTPClientEvents* events)
    : answer_(answer), events_(events) {}

Integer TZOLVCoreServiceHttpClientHandlerAdapter::OnAsyncData(const void* data, Integer count) {
    // Completion clears answer_, so data arriving after it is refused.
    if (!answer_) return 0;
    Int64 written = 0;
    try {
        if (FAILED(answer_->Write(data, count, &written))) return 0;
    } catch (...) {
        return 0; // a stream that raises takes nothing, which ends the request with an error
    }
    // The client must not hear of more bytes than it offered: for a count of 4096, a reported 5000
    // becomes 4096 and -1 becomes 0.
    return static_cast<Integer>(std::clamp<Int64>(written, 0, count));
}

void TZOLVCoreServiceHttpClientHandlerAdapter::OnSyncAccept(const UnicodeString& contentType,
                                                            Int64 contentSize, BOOL& accept) {
    // Content is accepted unless the event says otherwise, so a missing events object or one that
    // leaves allow alone lets the request go on.
    ZOLV_BOOL allow = ZOLV_TRUE;
    try {
        if (events_) events_->AcceptContent(MakeStringAdapter(contentType).Get(), contentSize, &allow);
    } catch (...) {
        // An event that raises counts as a refusal, even if it had already set allow.
        allow = ZOLV_FALSE;
    }
    accept = allow != ZOLV_FALSE;
}

void TZOLVCoreServiceHttpClientHandlerAdapter::OnProgress(Int64 contentSize, Int64 position) {
    try {
        // The two numbers change places here: the client gives size then position, the event takes
        // position then size.
        if (events_) events_->RequestProgress(position, contentSize);
    } catch (...) {
        // The caller's progress event is only news: the download goes on.
    }
}

void TZOLVCoreServiceHttpClientHandlerAdapter::OnSyncComplete(const TVUXWebErrorInfo& errorInfo,
                                                              BOOL canceled) {
    // The caller may free the stream as soon as it hears of the end.
    answer_ = nullptr;
    // Moving the pointer out means completion is reported at most once, since a second call finds
    // events_ empty. The local reference keeps the object alive during its own callback.
    const ComPtr<IZOLVHTTPClientEvents> events = std::move(events_);
    if (!events) return;
    ComPtr<IZOLVErrorInfo> info;
    // The caller gets a null info when the error code is 0; cancellation is told separately by the
    // flag.
    if (errorInfo.ErrorCode != 0) info = rtl::New<TZOLVCoreServiceHttpClientErrorAdapter>(errorInfo);
    try {
        events->RequestComplete(info.Get(), canceled ? ZOLV_TRUE : ZOLV_FALSE);
    } catch (...) {
        // The request is over either way; nothing is left to undo.
    }
}

// --- Client -------------------------------------------------------------------------------

HRESULT TZOLVCoreServiceHttpClient::Request(IZOLVString* url, int32_t flags, IZOLVStream* answerData,
                                            IZOLVHTTPClientEvents* eventsHandler, uint32_t* taskID, bool post,
                                            IZOLVStream* postData, Int64 offset) {
    UnicodeString address;
    // The stream, the events object and a readable address are required. A null postData is
    // allowed and sends an empty body.
    if (!answerData || !eventsHandler || !TZOLVStringHelper::TryGetData(url, address)) return E_INVALIDARG;
    // Flag 2 (the address as UTF-8) needs nothing here: addresses always go out as UTF-8,
    // percent-encoded where they are not ASCII; turning them into UTF-8 bytes first would encode
    // them twice.
    const TVUXTaskPriority priority = (flags & ZOLV_HTTP_PRIORITY_HIGH)  ? atpHigh
                                      : (flags & ZOLV_HTTP_PRIORITY_LOW) ? atpLow
                                                                         : atpNormal;
    const bool async = (flags & ZOLV_HTTP_WAIT) == 0;
    // The adapter holds its own references to the stream and the events, so they outlive this call
    // when the request runs on a task.
    ComPtr<IVUXWebHttpClientHandler> handler(static_cast<IVUXWebHttpClientHandler*>(
        rtl::New<TZOLVCoreServiceHttpClientHandlerAdapter>(answerData, eventsHandler)));
    // ReadAll finishes in the calling thread before the request starts, so the whole body is in
    // memory and postData is not needed afterwards. The offset applies to Get only.
    const TVUXTaskHandle task =
        post ? TVUXWebHttpClient::Post(address, ReadAll(postData), handler.Get(), async, priority)
             : TVUXWebHttpClient::Get(address, handler.Get(), offset, async, priority);
    // Written after the client's call returns; with ZOLV_HTTP_WAIT the request is over by then, so
    // the number comes too late to cancel it.
    if (taskID) *taskID = task;
    return S_OK;
}

HRESULT TZOLVCoreServiceHttpClient::Get(IZOLVString* url, int32_t flags, IZOLVStream* answerData,
                                        IZOLVHTTPClientEvents* eventsHandler, IZOLVConfig* params,
                                        uint32_t* taskID) noexcept {
    // Set first, so a refused request leaves 0 instead of whatever the variable held.
    if (taskID) *taskID = 0;
    return ApiGuard([&] {
        Int64 offset = 0;
        // The offset is optional: if it can't be read, it is set back to 0, in case the failed
        // call changed it, and the download starts at the beginning.
        if (params && FAILED(params->GetValueAsInt64(MakeStringAdapter(u"File\\Offset").Get(), &offset)))
            offset = 0;
        return Request(url, flags, answerData, eventsHandler, taskID, false, nullptr, offset);
    });
}

HRESULT TZOLVCoreServiceHttpClient::Post(IZOLVString* url, int32_t flags, IZOLVStream* answerData,
                                         IZOLVStream* postData, IZOLVHTTPClientEvents* eventsHandler,
                                         IZOLVConfig*, uint32_t* taskID) noexcept {
    if (taskID) *taskID = 0;
    return ApiGuard(
        [&] { return Request(url, flags, answerData, eventsHandler, taskID, true, postData, 0); });
}

HRESULT TZOLVCoreServiceHttpClient::Cancel(uint32_t taskID, int32_t flags) noexcept {
    return ApiGuard([&] {
        // The same wait flag as for a request. The result is S_OK whether or not the number
        // belonged to a running task, unless the call raises.
        TVUXWebHttpClient::Cancel(taskID, (flags & ZOLV_HTTP_WAIT) != 0);
        return S_OK;
    });
}

// --- Connection settings ------------------------------------------------------------------

UnicodeString* TZOLVCoreServiceConnectionSettings::TextOf(Integer propID) {
    // The result points into the shared settings themselves, so writing through it changes them
    // for the whole process. Mode and time-out are not texts and give null.
    TVUXWebSettings* settings = WebSettings();
    switch (propID) {
    case ZOLV_CONNECTION_PROXY_SERVER:
        return &settings->Proxy.Server;
    case ZOLV_CONNECTION_PROXY_PORT:
        return &settings->Proxy.ServerPort;
    case ZOLV_CONNECTION_PROXY_USERNAME:
        return &settings->Proxy.UserName;
    case ZOLV_CONNECTION_PROXY_PASSWORD:
        return &settings->Proxy.UserPass;
    case ZOLV_CONNECTION_USER_AGENT:
        return &settings->UserAgent;
    default:
        return nullptr;
    }
}

HRESULT TZOLVCoreServiceConnectionSettings::DoGetValueAsInt32(Integer propID, Integer& value) {
    TVUXWebSettings* settings = WebSettings();
    if (propID == ZOLV_CONNECTION_TIMEOUT) {
        value = settings->ConnectionTimeOut();
        return S_OK;
    }
    if (propID != ZOLV_CONNECTION_MODE) return E_INVALIDARG;
    // Translated case by case because the enum's order differs from the property's numbers; a cast
    // would swap 1 and 2. DoSetValueAsInt32 must keep the same mapping.
    switch (settings->ConnectionMode) {
    case ncmDirect:
        value = 0;
        break;
    case ncmUserDefined:
        value = 1;
        break;
    case ncmSystemDefaults:
        value = 2;
        break;
    }
    return S_OK;
}

HRESULT TZOLVCoreServiceConnectionSettings::DoSetValueAsInt32(Integer propID, Integer value) {
    TVUXWebSettings* settings = WebSettings();
    if (propID == ZOLV_CONNECTION_TIMEOUT) {
        // S_OK is returned for any number; reading the property back shows the time-out really
        // kept.
        settings->SetConnectionTimeOut(value);
        return S_OK;
    }
    // The range check also protects the array lookup below, where the property's number is the
    // index: 1 selects ncmUserDefined.
    if (propID != ZOLV_CONNECTION_MODE || value < 0 || value > 2) return E_INVALIDARG;
    const TVUXWebConnectionMode modes[] = {ncmDirect, ncmUserDefined, ncmSystemDefaults};
    settings->ConnectionMode = modes[value];
    return S_OK;
}

HRESULT TZOLVCoreServiceConnectionSettings::DoGetValueAsObject(Integer propID, ComPtr<IUnknown>& obj) {
    // Property 0 is not a setting here; the base class answers it.
    if (propID == 0) return TZOLVCustomPropertyListAdapter::DoGetValueAsObject(propID, obj);
    const UnicodeString* text = TextOf(propID);
    if (!text) return E_INVALIDARG;
    obj = MakeStringAdapter(*text);
    return S_OK;
}

HRESULT TZOLVCoreServiceConnectionSettings::DoSetValueAsObject(Integer propID, IUnknown* obj) {
    if (propID == 0) return TZOLVCustomPropertyListAdapter::DoSetValueAsObject(propID, obj);
    UnicodeString* field = TextOf(propID);
    UnicodeString text;
    // Both checks come before the assignment, so an unknown property or an object without text
    // leaves the setting as it was.
    if (!field || !TZOLVStringHelper::TryGetData(obj, text)) return E_INVALIDARG;
    *field = text;
    return S_OK;
}

namespace {
void RegisterServices() {
    TZOLVCore::SetBuiltInService(TZOLVCoreBuiltInService::ConnectionSettings, [](TZOLVCore*) {
        // The cast names the base from which the IUnknown pointer is taken, as the class inherits
        // from more than one.
        return ComPtr<IUnknown>(
            static_cast<IZOLVServiceConnectionSettings*>(rtl::New<TZOLVCoreServiceConnectionSettings>()));
    });
    TZOLVCore::SetBuiltInService(TZOLVCoreBuiltInService::HTTPClient, [](TZOLVCore*) {
        return ComPtr<IUnknown>(static_cast<IZOLVServiceHTTPClient*>(rtl::New<TZOLVCoreServiceHttpClient>()));
    });
}

// The constant exists for its initializer, which runs the registration before main;
// SetBuiltInService must therefore work that early.
const bool kHttpServicesRegistered = (RegisterServices(), true);
} // namespace
