#pragma once
// The WASAPI output. Every render endpoint is listed three times, once per mode: shared, exclusive
// with pushing (polled) and exclusive with event notification; a device delegates the mode's work
// to a client object. The manager lists the endpoints and follows arrivals, removals and changes
// of the default endpoint.
//
// Threading story: as TJEBDevice for the devices and clients (UpdateBuffers on the feeding thread
// under the device lock; the event client's feeding thread blocks in WaitForData until the audio
// engine signals). Endpoint notifications arrive on the enumerator's thread: they touch only the
// manager's list of live devices (under its lock), the devices' disconnected flag, and the device
// manager's arrival notification. Devices enter and leave the list on creation and destruction.

#include "platform/mmdevice/MMDevice.h"
#include "shared/sound/JEB.Devices.h"

#include <atomic>
#include <mutex>

class TJEBWASAPIDevice;
class TJEBWASAPIDeviceManager;

// The mode-specific half of a device: its audio client and render client.
class TJEBDeviceClient {
public:
    explicit TJEBDeviceClient(TJEBWASAPIDevice* device) : device_(device) {}
    virtual ~TJEBDeviceClient();

    virtual std::unique_ptr<TJEBDeviceFormatsEnumerator> CreateFormatsEnumerator() = 0;
    virtual bool Initialize(const TWaveFormatExtensible& wave) = 0;
    virtual void Done();
    virtual HRESULT UpdateBuffers();
    virtual void WaitForData();

    // Activation, the mode's Initialize and the frame size; false after an error report.
    bool InitializeClient(const TWaveFormatExtensible& wave);
    Integer FrameSize() const { return frameSize_; }
    UINT BufferFrames() const { return bufferFrames_; }
    IAudioClient* AudioClient() const { return audioClient_.Get(); }
    // Seconds written and not yet played, by the stream's clock (0 without one); any thread.
    double Latency();
    // Drops what is queued (the stream stopped, reset and, when it ran, filled and started again).
    HRESULT Flush(bool running);

protected:
    bool Activate();
    // Reports a failed result to the device with the step's name.
    bool Check(HRESULT result, const char16_t* step);
    HRESULT FillFrames(UINT frames);
    // The event the audio engine sets when it wants data (made once per client object), handed to
    // the audio client; waited for in WaitForEvent, set once more by SignalEvent (at Done, so a
    // feeding thread waiting for a stream that went is let go).
    bool AttachEvent();
    void WaitForEvent();
    void SignalEvent();

    TJEBWASAPIDevice* device_;
    Integer frameSize_ = 0;
    UINT bufferFrames_ = 0;
    ComPtr<IAudioClient> audioClient_;
    ComPtr<IAudioRenderClient> renderClient_;
    HANDLE event_ = nullptr;
    ComPtr<IAudioClock> clock_;
    std::atomic<UINT64> written_{0}; // frames released since the start or the last reset
    UINT rate_ = 0;
};

// Shared mode, fed when the audio engine asks (event driven), not on a timer: the engine asks
// for a part of its buffer a few times a second, so the feeding thread sleeps in between.
class TJEBDeviceClientShared : public TJEBDeviceClient {
public:
    using TJEBDeviceClient::TJEBDeviceClient;
    std::unique_ptr<TJEBDeviceFormatsEnumerator> CreateFormatsEnumerator() override;
    bool Initialize(const TWaveFormatExtensible& wave) override;
    void Done() override;
    void WaitForData() override;
};

class TJEBDeviceClientExclusivePush : public TJEBDeviceClient {
public:
    using TJEBDeviceClient::TJEBDeviceClient;
    std::unique_ptr<TJEBDeviceFormatsEnumerator> CreateFormatsEnumerator() override;
    bool Initialize(const TWaveFormatExtensible& wave) override;

protected:
    virtual DWORD StreamFlags() const { return 0; }
    virtual bool AttachModeEvent() { return true; }
};

class TJEBDeviceClientExclusiveEvent : public TJEBDeviceClientExclusivePush {
public:
    using TJEBDeviceClientExclusivePush::TJEBDeviceClientExclusivePush;
    void Done() override;
    HRESULT UpdateBuffers() override;
    void WaitForData() override;

protected:
    DWORD StreamFlags() const override { return AUDCLNT_STREAMFLAGS_EVENTCALLBACK; }
    bool AttachModeEvent() override { return AttachEvent(); }
};

class TJEBWASAPIDevice : public TJEBDevice {
    ZOLV_CLASS(TJEBWASAPIDevice, TJEBDevice)
public:
    // mode: 0 shared, 1 exclusive push, 2 exclusive event.
    TJEBWASAPIDevice(const UnicodeString& name, TJEBWASAPIDeviceManager* manager, ComPtr<IMMDevice> endpoint,
                     Integer mode);
    ~TJEBWASAPIDevice() override;

    Integer Mode() const { return mode_; }
    const UnicodeString& EndpointID() const { return endpointId_; }
    IMMDevice* Endpoint() const { return endpoint_.Get(); }
    virtual bool IsDefaultEntry() const { return false; }
    // From the manager's notifications (any thread).
    void MarkDisconnected() { DoDisconnected(); }
    void ReportError(HRESULT code, const UnicodeString& step) { Error(code, step); }

    bool DialogAvailable() override { return true; }
    // Starts the sound server's volume control (pavucontrol) when it is installed.
    bool DialogExecute(HWND parentWindow) override;

    static const char16_t* const NamePatterns[3];

protected:
    bool DoCanOpen() override;
    std::unique_ptr<TJEBDeviceFormatsEnumerator> DoCreateFormatsEnumerator() override;
    TJEBDeviceAttributes DoGetAttributes() override;
    Integer DoGetBuffersLength() override;
    bool DoOpen() override;
    void DoClose() override;
    void DoPause() override;
    void DoPlay() override;
    void DoUpdateBuffers() override;
    void DoWaitForData() override;
    void DoFlush() override;
    double DoGetLatency() override;

private:
    std::unique_ptr<TJEBDeviceClient> MakeClient();
    void CheckInvalidated(HRESULT result);

    std::unique_ptr<TJEBDeviceClient> client_;
    ComPtr<IMMDevice> endpoint_;
    UnicodeString endpointId_;
    TJEBWASAPIDeviceManager* manager_;
    Integer mode_;
};

// The three entries of the default endpoint.
class TJEBWASAPIDefaultDevice : public TJEBWASAPIDevice {
    ZOLV_CLASS(TJEBWASAPIDefaultDevice, TJEBWASAPIDevice)
public:
    using TJEBWASAPIDevice::TJEBWASAPIDevice;
    bool IsDefaultEntry() const override { return true; }
};

class TJEBWASAPIDeviceManager : public TVUXUnknownObject, public IMMNotificationClient {
    ZOLV_CLASS(TJEBWASAPIDeviceManager, TVUXUnknownObject)
    ZOLV_INTERFACES(TVUXUnknownObject, IMMNotificationClient)
public:
    TJEBWASAPIDeviceManager();
    ~TJEBWASAPIDeviceManager() override;

    IMMDeviceEnumerator* Enumerator() const { return enumerator_.Get(); }
    void Populate(TJEBDeviceList& list);
    void DeviceAdd(TJEBWASAPIDevice* device);
    void DeviceRemove(TJEBWASAPIDevice* device);

    HRESULT OnDeviceStateChanged(LPCWSTR id, DWORD state) override;
    HRESULT OnDeviceAdded(LPCWSTR id) override;
    HRESULT OnDeviceRemoved(LPCWSTR id) override;
    HRESULT OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR id) override;
    HRESULT OnPropertyValueChanged(LPCWSTR id, const PROPERTYKEY key) override;

private:
    void Arrival(const UnicodeString& id);
    void Removal(const UnicodeString& id);

    ComPtr<IMMDeviceEnumerator> enumerator_;
    bool registered_ = false;
    std::mutex lock_;
    std::vector<TJEBWASAPIDevice*> devices_; // under lock_
};

// The process's manager: made on the first device listing (connecting to the sound server then,
// not when the library loads); null when there is no enumerator.
TJEBWASAPIDeviceManager* SoundOutWASAPIManager();
// The kind's populate procedure.
void SoundOutWASAPIPopulate(TJEBDeviceList& list);
