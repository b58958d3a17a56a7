#pragma once
// The ASIO output. Drivers come from the registry ("software\asio"); a device opens its driver
// through a wrapper, lets the user choose output channels (a bit mask per driver in the device
// settings) and fills the driver's double buffers from its buffer-switch callback, converting the
// engine's interleaved samples into each channel's sample type. One ASIO device can be open at a
// time.
//
// Threading story: the buffer switch comes on the driver's own thread and takes the device lock,
// as DoClose and the base's operations do; the feeding thread of the base idles (its update does
// nothing here). The process-wide driver list has its own lock; the open device is set in DoOpen
// and cleared in DoClose (both under the device lock) and read by the driver's callbacks.

#include "platform/asio/Asio.h"
#include "shared/sound/JEB.Devices.h"

#include <vector>

// One output channel as the driver describes it.
struct TJEBASIOChannelInfo {
    TJEBSampleFormat SampleFormat = sf08;
    Integer Alignment = 0; // significant bits in a 32-bit container (0: all)
    ASIOSampleType AsioType = 0;
    Integer Channel = 0;
    UnicodeString Name;
    bool Swapped = false;     // big-endian
    bool Unsupported = false; // 64-bit float: refused rather than fed 32-bit samples

    // The record for a type; all zeros for an unknown type.
    static TJEBASIOChannelInfo FromType(ASIOSampleType type);
    Integer BytesPerSample() const;
    // "32 Bit Int", then ", Swapped" and ", 24 Align" as they apply.
    UnicodeString FormatText() const;
};

class TJEBASIOChannelIndexes {
public:
    std::vector<Integer> Items;

    std::uint32_t ToMask() const;
    void FromMask(std::uint32_t mask);
    // Channel 0 with fewer than 2 outputs, else channels 0 and 1.
    void Reset(Integer channelCount);
    // Drops indexes past the driver's outputs; Reset when none is left.
    void Validate(Integer channelCount);
};

class EASIOException : public Exception {
public:
    EASIOException(HRESULT code, const UnicodeString& text);
    HRESULT Code() const { return code_; }

private:
    HRESULT code_;
};

struct IJEBASIODriver : IUnknown {
    ZOLV_INTERFACE(IJEBASIODriver, "{4B7E2D91-0C35-4A6F-8E12-5D9A3B7C1F60}")
    virtual bool Matches(const TGUID& clsid) = 0;
    virtual ASIOError ControlPanel() = 0;
    virtual ASIOError CreateBuffers(ASIOBufferInfo* infos, Integer channels, Integer frames) = 0;
    virtual ASIOError DisposeBuffers() = 0;
    virtual ASIOError Start() = 0;
    virtual ASIOError Stop() = 0;
    virtual ASIOError OutputReady() = 0;
    virtual ASIOError GetSampleRate(double& rate) = 0;
    virtual ASIOError SetSampleRate(double rate) = 0;
    virtual Integer PreferredBufferSize() = 0;
    virtual TJEBASIOChannelInfo GetChannelInfo(Integer index) = 0;
    virtual Integer OutputChannelCount() = 0;
    virtual const std::vector<Integer>& SupportedSampleRates() = 0;

protected:
    ~IJEBASIODriver() = default;
};

// Makes the driver's object (raising EASIOException when it cannot be created) and keeps it in
// the process's driver list while it lives.
ComPtr<IJEBASIODriver> CreateASIODriver(const TGUID& clsid);

class TJEBASIODevice : public TJEBDevice {
    ZOLV_CLASS(TJEBASIODevice, TJEBDevice)
public:
    static constexpr Integer MaxChannels = 8;

    TJEBASIODevice(const UnicodeString& name, const TGUID& clsid);
    ~TJEBASIODevice() override;

    const TGUID& Clsid() const { return clsid_; }
    // The driver: a live one with the same class from the process's list, else a new one.
    IJEBASIODriver* GetDriver();
    TJEBASIOChannelIndexes& ChannelIndexes() { return channels_; }
    void LoadSettings();
    void SaveSettings();
    // True, with the first selected channel's info, when channels are selected and all have the
    // same sample type.
    bool CheckChannels(TJEBASIOChannelInfo& first);

    // The channel dialog (options/JEB.Devices.ASIO.SettingsDialog).
    bool DialogAvailable() override { return true; }
    bool DialogExecute(HWND parentWindow) override;

    // One buffer switch (the driver's thread).
    void BufferSwitch(Integer index);
    // Copies frames samples of one channel from interleaved staging into a driver buffer.
    static void ConvertChannel(const TJEBASIOChannelInfo& info, const Byte* source, Integer frameSize,
                               Byte* target, Integer frames);
    // From the driver's messages.
    void MarkDisconnected() { DoDisconnected(); }
    static TJEBASIODevice* OpenDevice();

protected:
    std::unique_ptr<TJEBDeviceFormatsEnumerator> DoCreateFormatsEnumerator() override;
    TJEBDeviceAttributes DoGetAttributes() override { return {sodaExclusive}; }
    Integer DoGetBuffersLength() override { return stagingLength_; }
    bool DoOpen() override;
    void DoClose() override;
    void DoPlay() override;

private:
    bool InternalOpen();
    void FreeBuffers();

    TGUID clsid_;
    ComPtr<IJEBASIODriver> driver_;
    TJEBASIOChannelIndexes channels_;
    ASIOBufferInfo bufferInfos_[MaxChannels] = {};
    Integer channelCount_ = 0;
    TJEBASIOChannelInfo channelInfo_;
    std::vector<Byte> staging_;
    Integer stagingLength_ = 0;
    Integer frames_ = 0;
    bool started_ = false;
    std::atomic<bool> buffersCreated_{false};
};

// The kind's populate procedure: the registered drivers whose server file exists.
void SoundOutASIOPopulate(TJEBDeviceList& list);
