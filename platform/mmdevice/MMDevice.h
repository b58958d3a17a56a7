#pragma once
// Audio endpoints and audio sessions on PulseAudio (and ALSA for exclusive use).
//
// Endpoints are the server's sinks: the ID is "pulse:" + the sink's name, the friendly name its
// description, the default render endpoint the server's default sink (for every role). A sink
// that is gone leaves its endpoint object NOTPRESENT. Notifications come from the server's
// subscription (sink added or removed: OnDeviceAdded / OnDeviceRemoved; default sink changed) and are
// delivered on a thread of the enumerator's own, never with the server connection locked, so a callback may
// call back.
//
// IAudioClient: the mix format is 32-bit float at the sink's rate and channel count (the server
// converts to the sink's own sample format). Shared mode takes exactly that format and plays
// through a server stream on the sink whose own buffer is the client's: the duration asked for is
// the whole latency (the server gives a part of it to the sink, GetBufferSize tells the rest),
// the server asks for data in quarters of the buffer (setting the event handle then), Start and
// Stop cork the stream and Reset drops what is queued. Exclusive mode opens the sink's ALSA
// device (the sink's "alsa.card"/"alsa.device", else its "device.string" when "device.api" is
// "alsa") with the exact format, suspending the sink while the client lives; a sink without one
// refuses with AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED. There the buffer is a FIFO the caller fills
// through IAudioRenderClient; a feeding thread moves one period at a time to the device (silence
// when the FIFO is empty) and, with an event handle, signals it after each period. The period is
// the device's: a buffer that does not match it fails with AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED,
// GetBufferSize then telling the aligned size. IAudioClock counts the frames played (written less
// what the server or device still holds). A failed write (server or device gone) invalidates the
// client: AUDCLNT_E_DEVICE_INVALIDATED.
//
// Threading: every call may be made from any thread; a client's FIFO and state are guarded by
// its own mutex.

#include "platform/com/ComBase.h"
#include "platform/rtl/Interfaces.h"
#include "platform/win/MMReg.h"
#include "platform/win/WinTypes.h"

using REFERENCE_TIME = std::int64_t;
using UINT64 = std::uint64_t;
using VARTYPE = std::uint16_t;

enum EDataFlow { eRender = 0, eCapture = 1, eAll = 2 };
enum ERole { eConsole = 0, eMultimedia = 1, eCommunications = 2 };
enum AUDCLNT_SHAREMODE { AUDCLNT_SHAREMODE_SHARED = 0, AUDCLNT_SHAREMODE_EXCLUSIVE = 1 };

constexpr DWORD DEVICE_STATE_ACTIVE = 0x1;
constexpr DWORD DEVICE_STATE_DISABLED = 0x2;
constexpr DWORD DEVICE_STATE_NOTPRESENT = 0x4;
constexpr DWORD DEVICE_STATE_UNPLUGGED = 0x8;
constexpr DWORD DEVICE_STATEMASK_ALL = 0xF;

constexpr DWORD AUDCLNT_STREAMFLAGS_EVENTCALLBACK = 0x00040000;
constexpr DWORD AUDCLNT_BUFFERFLAGS_SILENT = 0x2;

constexpr HRESULT MakeAudclntError(DWORD n) {
    return static_cast<HRESULT>(0x88890000u | n);
}
constexpr HRESULT AUDCLNT_E_NOT_INITIALIZED = MakeAudclntError(0x001);
constexpr HRESULT AUDCLNT_E_ALREADY_INITIALIZED = MakeAudclntError(0x002);
constexpr HRESULT AUDCLNT_E_DEVICE_INVALIDATED = MakeAudclntError(0x004);
constexpr HRESULT AUDCLNT_E_NOT_STOPPED = MakeAudclntError(0x005);
constexpr HRESULT AUDCLNT_E_BUFFER_TOO_LARGE = MakeAudclntError(0x006);
constexpr HRESULT AUDCLNT_E_OUT_OF_ORDER = MakeAudclntError(0x007);
constexpr HRESULT AUDCLNT_E_UNSUPPORTED_FORMAT = MakeAudclntError(0x008);
constexpr HRESULT AUDCLNT_E_INVALID_SIZE = MakeAudclntError(0x009);
constexpr HRESULT AUDCLNT_E_DEVICE_IN_USE = MakeAudclntError(0x00A);
constexpr HRESULT AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED = MakeAudclntError(0x00E);
constexpr HRESULT AUDCLNT_E_ENDPOINT_CREATE_FAILED = MakeAudclntError(0x00F);
constexpr HRESULT AUDCLNT_E_SERVICE_NOT_RUNNING = MakeAudclntError(0x010);
constexpr HRESULT AUDCLNT_E_EVENTHANDLE_NOT_EXPECTED = MakeAudclntError(0x011);
constexpr HRESULT AUDCLNT_E_BUFFDURATION_PERIOD_NOT_EQUAL = MakeAudclntError(0x013);
constexpr HRESULT AUDCLNT_E_EVENTHANDLE_NOT_SET = MakeAudclntError(0x014);
constexpr HRESULT AUDCLNT_E_BUFFER_SIZE_ERROR = MakeAudclntError(0x016);
constexpr HRESULT AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED = MakeAudclntError(0x019);
constexpr HRESULT AUDCLNT_E_INVALID_DEVICE_PERIOD = MakeAudclntError(0x020);
constexpr HRESULT E_NOTFOUND = static_cast<HRESULT>(0x80070490u);

struct PROPERTYKEY {
    TGUID fmtid;
    DWORD pid;
};
constexpr PROPERTYKEY PKEY_Device_FriendlyName{MakeGUID("{A45C254E-DF1C-4EFD-8020-67D146A850E0}"), 14};

constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_LPWSTR = 31;

// Only the text member is used; PropVariantClear frees it (CoTaskMemFree).
struct PROPVARIANT {
    VARTYPE vt;
    WORD wReserved1, wReserved2, wReserved3;
    union {
        LPWSTR pwszVal;
        ULONGLONG uhVal;
    };
};
void PropVariantInit(PROPVARIANT* value);
HRESULT PropVariantClear(PROPVARIANT* value);

struct IPropertyStore : IUnknown {
    ZOLV_INTERFACE(IPropertyStore, "{886D8EEB-8CF2-4446-8D02-CDBA1DBDCF99}")
    virtual HRESULT GetCount(DWORD* count) = 0;
    virtual HRESULT GetAt(DWORD index, PROPERTYKEY* key) = 0;
    virtual HRESULT GetValue(const PROPERTYKEY& key, PROPVARIANT* value) = 0;
};

struct IMMDevice : IUnknown {
    ZOLV_INTERFACE(IMMDevice, "{D666063F-1587-4E43-81F1-B948E807363F}")
    virtual HRESULT Activate(const TGUID& iid, DWORD context, void* params, void** object) = 0;
    virtual HRESULT OpenPropertyStore(DWORD access, IPropertyStore** store) = 0;
    // The ID in a CoTaskMemAlloc'd string.
    virtual HRESULT GetId(LPWSTR* id) = 0;
    virtual HRESULT GetState(DWORD* state) = 0;
};

struct IMMDeviceCollection : IUnknown {
    ZOLV_INTERFACE(IMMDeviceCollection, "{0BD7A1BE-7A1A-44DB-8397-CC5392387B5E}")
    virtual HRESULT GetCount(UINT* count) = 0;
    virtual HRESULT Item(UINT index, IMMDevice** device) = 0;
};

struct IMMNotificationClient : IUnknown {
    ZOLV_INTERFACE(IMMNotificationClient, "{7991EEC9-7E89-4D85-8390-6C703CEC60C0}")
    virtual HRESULT OnDeviceStateChanged(LPCWSTR id, DWORD state) = 0;
    virtual HRESULT OnDeviceAdded(LPCWSTR id) = 0;
    virtual HRESULT OnDeviceRemoved(LPCWSTR id) = 0;
    virtual HRESULT OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR id) = 0;
    virtual HRESULT OnPropertyValueChanged(LPCWSTR id, const PROPERTYKEY key) = 0;
};

struct IMMDeviceEnumerator : IUnknown {
    ZOLV_INTERFACE(IMMDeviceEnumerator, "{A95664D2-9614-4F35-A746-DE8DB63617E6}")
    virtual HRESULT EnumAudioEndpoints(EDataFlow flow, DWORD stateMask, IMMDeviceCollection** devices) = 0;
    virtual HRESULT GetDefaultAudioEndpoint(EDataFlow flow, ERole role, IMMDevice** endpoint) = 0;
    virtual HRESULT GetDevice(LPCWSTR id, IMMDevice** device) = 0;
    virtual HRESULT RegisterEndpointNotificationCallback(IMMNotificationClient* client) = 0;
    virtual HRESULT UnregisterEndpointNotificationCallback(IMMNotificationClient* client) = 0;
};
constexpr TGUID CLSID_MMDeviceEnumerator = MakeGUID("{BCDE0395-E52F-467C-8E3D-C4579291692E}");

struct IAudioClient : IUnknown {
    ZOLV_INTERFACE(IAudioClient, "{1CB9AD4C-DBFA-4C32-B178-C2F568A703B2}")
    virtual HRESULT Initialize(AUDCLNT_SHAREMODE mode, DWORD flags, REFERENCE_TIME bufferDuration,
                               REFERENCE_TIME periodicity, const WAVEFORMATEX* format,
                               const TGUID* session) = 0;
    virtual HRESULT GetBufferSize(UINT* frames) = 0;
    virtual HRESULT GetStreamLatency(REFERENCE_TIME* latency) = 0;
    virtual HRESULT GetCurrentPadding(UINT* frames) = 0;
    // Shared: S_OK for the mix format, else S_FALSE with the mix format in *closest.
    virtual HRESULT IsFormatSupported(AUDCLNT_SHAREMODE mode, const WAVEFORMATEX* format,
                                      WAVEFORMATEX** closest) = 0;
    // A CoTaskMemAlloc'd extensible record.
    virtual HRESULT GetMixFormat(WAVEFORMATEX** format) = 0;
    virtual HRESULT GetDevicePeriod(REFERENCE_TIME* defaultPeriod, REFERENCE_TIME* minimumPeriod) = 0;
    virtual HRESULT Start() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT SetEventHandle(HANDLE event) = 0;
    virtual HRESULT GetService(const TGUID& iid, void** object) = 0;
};

struct IAudioRenderClient : IUnknown {
    ZOLV_INTERFACE(IAudioRenderClient, "{F294ACFC-3146-4483-A7BF-ADDCA7C260E2}")
    virtual HRESULT GetBuffer(UINT frames, BYTE** data) = 0;
    virtual HRESULT ReleaseBuffer(UINT frames, DWORD flags) = 0;
};

// The stream's clock: its position counts the frames played since the client started or was
// last reset, in units of GetFrequency a second (frames here).
struct IAudioClock : IUnknown {
    ZOLV_INTERFACE(IAudioClock, "{CD63314F-3FBA-4A1B-812C-EF96358728E7}")
    virtual HRESULT GetFrequency(UINT64* frequency) = 0;
    virtual HRESULT GetPosition(UINT64* position, UINT64* qpcPosition) = 0;
    virtual HRESULT GetCharacteristics(DWORD* characteristics) = 0;
};
