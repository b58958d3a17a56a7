#include "platform/alsa/AlsaPcm.h"
#include "platform/mmdevice/Endpoints.h"
#include "platform/win/Sync.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace mmdev {

namespace {

constexpr REFERENCE_TIME kDefaultPeriod = 100000; // 10 ms
constexpr REFERENCE_TIME kMinimumPeriod = 30000;  // 3 ms
constexpr std::int64_t kTicksPerSecond = 10000000;

// Where the feeding thread's periods go; Write blocks at the consumer's pace.
class Sink {
public:
    virtual ~Sink() = default;
    virtual bool Write(const void* data, UINT frames) = 0;
};

class PulseSink final : public Sink {
public:
    explicit PulseSink(pa_simple* s, unsigned frameBytes) : s_(s), frameBytes_(frameBytes) {}
    ~PulseSink() override { pa_simple_free(s_); }
    bool Write(const void* data, UINT frames) override {
        int err = 0;
        return pa_simple_write(s_, data, std::size_t(frames) * frameBytes_, &err) == 0;
    }

private:
    pa_simple* s_;
    unsigned frameBytes_;
};

class AlsaSink final : public Sink {
public:
    explicit AlsaSink(std::unique_ptr<alsa::Pcm> pcm) : pcm_(std::move(pcm)) {}
    bool Write(const void* data, UINT frames) override { return pcm_->Write(data, frames) == 0; }

private:
    std::unique_ptr<alsa::Pcm> pcm_;
};

DWORD ChannelMask(unsigned channels) {
    switch (channels) {
    case 1:
        return SPEAKER_FRONT_CENTER;
    case 2:
        return SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
    case 4:
        return 0x33;
    case 6:
        return 0x3F;
    case 8:
        return 0x63F;
    default:
        return 0;
    }
}

WAVEFORMATEXTENSIBLE MixFormat(unsigned rate, unsigned channels) {
    WAVEFORMATEXTENSIBLE r{};
    r.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    r.Format.nChannels = WORD(channels);
    r.Format.nSamplesPerSec = rate;
    r.Format.wBitsPerSample = 32;
    r.Format.nBlockAlign = WORD(channels * 4);
    r.Format.nAvgBytesPerSec = rate * r.Format.nBlockAlign;
    r.Format.cbSize = 22;
    r.wValidBitsPerSample = 32;
    r.dwChannelMask = ChannelMask(channels);
    r.SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
    return r;
}

std::vector<Byte> CopyWave(const WAVEFORMATEX& f) {
    const std::size_t n = sizeof(WAVEFORMATEX) + (f.wFormatTag == WAVE_FORMAT_PCM ? 0 : f.cbSize);
    std::vector<Byte> v(n);
    std::memcpy(v.data(), &f, n);
    return v;
}

UINT Frames(REFERENCE_TIME t, unsigned rate) {
    return UINT((t * std::int64_t(rate) + kTicksPerSecond / 2) / kTicksPerSecond);
}

class AudioClient;

class RenderClient final : public TInterfacedObject, public IAudioRenderClient {
    ZOLV_CLASS(RenderClient, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IAudioRenderClient)
public:
    explicit RenderClient(AudioClient* owner);
    ~RenderClient() override;
    HRESULT GetBuffer(UINT frames, BYTE** data) override;
    HRESULT ReleaseBuffer(UINT frames, DWORD flags) override;

private:
    AudioClient* owner_; // kept alive by the reference below
    IUnknown* ownerRef_;
};

class AudioClient final : public TInterfacedObject, public IAudioClient {
    ZOLV_CLASS(AudioClient, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IAudioClient)
public:
    AudioClient(std::shared_ptr<PulseServer> server, std::string sink)
        : server_(std::move(server)), sinkName_(std::move(sink)) {}
    ~AudioClient() override {
        Stop();
        sink_.reset();
        if (suspended_) server_->Suspend(sinkName_, false);
    }

    HRESULT Initialize(AUDCLNT_SHAREMODE mode, DWORD flags, REFERENCE_TIME duration,
                       REFERENCE_TIME periodicity, const WAVEFORMATEX* format, const TGUID*) override {
        std::lock_guard lock(mutex_);
        if (!format) return E_POINTER;
        if (initialized_) return AUDCLNT_E_ALREADY_INITIALIZED;
        if (duration < 0 || periodicity < 0) return E_INVALIDARG;
        const bool event = (flags & AUDCLNT_STREAMFLAGS_EVENTCALLBACK) != 0;
        const unsigned rate = format->nSamplesPerSec;
        if (mode == AUDCLNT_SHAREMODE_SHARED) {
            SinkInfo info;
            if (!server_->Sink(sinkName_, info)) return AUDCLNT_E_DEVICE_INVALIDATED;
            if (!IsMix(*format, info)) return AUDCLNT_E_UNSUPPORTED_FORMAT;
            period_ = Frames(kDefaultPeriod, rate);
            buffer_ = std::max(Frames(duration, rate), 2 * period_);
            const unsigned frameBytes = format->nBlockAlign;
            pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, rate, std::uint8_t(format->nChannels)};
            pa_channel_map map;
            pa_channel_map_init_auto(&map, format->nChannels, PA_CHANNEL_MAP_WAVEEX);
            pa_buffer_attr attr;
            attr.maxlength = std::uint32_t(-1);
            attr.tlength = 5 * period_ * frameBytes; // 50 ms: room for a busy machine's scheduling
            attr.prebuf = std::uint32_t(-1);
            attr.minreq = period_ * frameBytes;
            attr.fragsize = std::uint32_t(-1);
            int err = 0;
            pa_simple* s = pa_simple_new(nullptr, "ZOLV3", PA_STREAM_PLAYBACK, sinkName_.c_str(), "Playback",
                                         &spec, &map, &attr, &err);
            if (!s)
                return err == PA_ERR_NOENTITY ? AUDCLNT_E_DEVICE_INVALIDATED : AUDCLNT_E_SERVICE_NOT_RUNNING;
            sink_ = std::make_unique<PulseSink>(s, frameBytes);
        } else if (mode == AUDCLNT_SHAREMODE_EXCLUSIVE) {
            if (event && periodicity != duration) return AUDCLNT_E_BUFFDURATION_PERIOD_NOT_EQUAL;
            if (duration < kMinimumPeriod) return AUDCLNT_E_INVALID_DEVICE_PERIOD;
            std::string device;
            if (HRESULT hr = TakeDevice(device); FAILED(hr)) return hr;
            const UINT frames = Frames(duration, rate);
            const unsigned us = unsigned(std::int64_t(frames) * 1000000 / rate);
            int err = 0;
            auto pcm = alsa::Pcm::Open(device, *format, 2 * us, us, err);
            if (!pcm) return FromAlsa(err);
            if (pcm->PeriodFrames() != frames) {
                aligned_ = pcm->PeriodFrames();
                return AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED;
            }
            buffer_ = frames;
            period_ = event ? frames : pcm->PeriodFrames();
            sink_ = std::make_unique<AlsaSink>(std::move(pcm));
        } else {
            return E_INVALIDARG;
        }
        format_ = CopyWave(*format);
        frameBytes_ = format->nBlockAlign;
        fifo_.assign(std::size_t(buffer_) * frameBytes_, 0);
        staging_.assign(fifo_.size(), 0);
        event_ = event;
        initialized_ = true;
        return S_OK;
    }
    HRESULT GetBufferSize(UINT* frames) override {
        if (!frames) return E_POINTER;
        std::lock_guard lock(mutex_);
        if (!initialized_) {
            if (!aligned_) return AUDCLNT_E_NOT_INITIALIZED;
            *frames = aligned_;
            return S_OK;
        }
        *frames = buffer_;
        return S_OK;
    }
    HRESULT GetStreamLatency(REFERENCE_TIME* latency) override {
        if (!latency) return E_POINTER;
        std::lock_guard lock(mutex_);
        if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
        *latency = REFERENCE_TIME(period_) * kTicksPerSecond / Wave().nSamplesPerSec;
        return S_OK;
    }
    HRESULT GetCurrentPadding(UINT* frames) override {
        if (!frames) return E_POINTER;
        std::lock_guard lock(mutex_);
        if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
        if (invalidated_) return AUDCLNT_E_DEVICE_INVALIDATED;
        *frames = fill_;
        return S_OK;
    }
    HRESULT IsFormatSupported(AUDCLNT_SHAREMODE mode, const WAVEFORMATEX* format,
                              WAVEFORMATEX** closest) override {
        if (!format) return E_POINTER;
        if (closest) *closest = nullptr;
        if (mode == AUDCLNT_SHAREMODE_SHARED) {
            SinkInfo info;
            if (!server_->Sink(sinkName_, info)) return AUDCLNT_E_DEVICE_INVALIDATED;
            if (IsMix(*format, info)) return S_OK;
            if (!closest) return AUDCLNT_E_UNSUPPORTED_FORMAT;
            WAVEFORMATEX* mix = nullptr;
            if (HRESULT hr = GetMixFormat(&mix); FAILED(hr)) return hr;
            *closest = mix;
            return S_FALSE;
        }
        if (mode != AUDCLNT_SHAREMODE_EXCLUSIVE) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        std::string device;
        if (HRESULT hr = TakeDevice(device); FAILED(hr)) return hr;
        int err = 0;
        auto pcm = alsa::Pcm::Open(device, *format, 40000, 10000, err);
        if (pcm) return S_OK;
        return err == -EBUSY ? AUDCLNT_E_DEVICE_IN_USE : AUDCLNT_E_UNSUPPORTED_FORMAT;
    }
    HRESULT GetMixFormat(WAVEFORMATEX** format) override {
        if (!format) return E_POINTER;
        *format = nullptr;
        SinkInfo info;
        if (!server_->Sink(sinkName_, info)) return AUDCLNT_E_DEVICE_INVALIDATED;
        const WAVEFORMATEXTENSIBLE mix = MixFormat(info.rate, info.channels);
        auto* p = static_cast<WAVEFORMATEX*>(CoTaskMemAlloc(sizeof mix));
        if (!p) return E_OUTOFMEMORY;
        std::memcpy(p, &mix, sizeof mix);
        *format = p;
        return S_OK;
    }
    HRESULT GetDevicePeriod(REFERENCE_TIME* defaultPeriod, REFERENCE_TIME* minimumPeriod) override {
        if (!defaultPeriod && !minimumPeriod) return E_POINTER;
        if (defaultPeriod) *defaultPeriod = kDefaultPeriod;
        if (minimumPeriod) *minimumPeriod = kMinimumPeriod;
        return S_OK;
    }
    HRESULT Start() override {
        std::lock_guard lock(mutex_);
        if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
        if (invalidated_) return AUDCLNT_E_DEVICE_INVALIDATED;
        if (running_) return AUDCLNT_E_NOT_STOPPED;
        if (event_ && !eventHandle_) return AUDCLNT_E_EVENTHANDLE_NOT_SET;
        if (feeder_.joinable()) feeder_.join();
        running_ = true;
        feeder_ = std::thread([this] { Feed(); });
        return S_OK;
    }
    HRESULT Stop() override {
        std::thread feeder;
        {
            std::lock_guard lock(mutex_);
            if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
            const bool was = running_;
            running_ = false;
            feeder = std::move(feeder_);
            if (!was && !feeder.joinable()) return S_FALSE;
        }
        if (feeder.joinable()) feeder.join();
        return S_OK;
    }
    HRESULT Reset() override {
        std::lock_guard lock(mutex_);
        if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
        if (running_) return AUDCLNT_E_NOT_STOPPED;
        if (staged_) return AUDCLNT_E_BUFFER_OPERATION_PENDING_;
        fill_ = 0;
        read_ = 0;
        return S_OK;
    }
    HRESULT SetEventHandle(HANDLE event) override {
        std::lock_guard lock(mutex_);
        if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
        if (!event_) return AUDCLNT_E_EVENTHANDLE_NOT_EXPECTED;
        if (!event) return E_INVALIDARG;
        eventHandle_ = event;
        return S_OK;
    }
    HRESULT GetService(const TGUID& iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
        }
        if (iid != IAudioRenderClient::IID) return E_NOINTERFACE;
        ComPtr<IAudioRenderClient> r(new RenderClient(this));
        *object = r.Detach();
        return S_OK;
    }

    HRESULT GetBufferFor(UINT frames, BYTE** data) {
        if (!data) return E_POINTER;
        *data = nullptr;
        std::lock_guard lock(mutex_);
        if (invalidated_) return AUDCLNT_E_DEVICE_INVALIDATED;
        if (staged_) return AUDCLNT_E_OUT_OF_ORDER;
        if (frames > buffer_ - fill_) return AUDCLNT_E_BUFFER_TOO_LARGE;
        if (frames == 0) return S_OK;
        staged_ = frames;
        *data = staging_.data();
        return S_OK;
    }
    HRESULT ReleaseBufferFor(UINT frames, DWORD flags) {
        std::lock_guard lock(mutex_);
        if (frames > staged_) return AUDCLNT_E_INVALID_SIZE;
        staged_ = 0;
        if (frames == 0) return S_OK;
        const std::size_t bytes = std::size_t(frames) * frameBytes_;
        if (flags & AUDCLNT_BUFFERFLAGS_SILENT) std::memset(staging_.data(), 0, bytes);
        std::size_t at = (std::size_t(read_) + fill_) % buffer_ * frameBytes_;
        const std::size_t first = std::min(bytes, fifo_.size() - at);
        std::memcpy(fifo_.data() + at, staging_.data(), first);
        std::memcpy(fifo_.data(), staging_.data() + first, bytes - first);
        fill_ += frames;
        return S_OK;
    }

private:
    static constexpr HRESULT AUDCLNT_E_BUFFER_OPERATION_PENDING_ = MakeAudclntError(0x00B);

    const WAVEFORMATEX& Wave() const { return *reinterpret_cast<const WAVEFORMATEX*>(format_.data()); }

    static bool IsMix(const WAVEFORMATEX& f, const SinkInfo& info) {
        return alsa::KindFromWave(f) == alsa::SampleKind::Float32 && f.nSamplesPerSec == info.rate &&
               f.nChannels == info.channels;
    }
    static HRESULT FromAlsa(int err) {
        switch (-err) {
        case EBUSY:
            return AUDCLNT_E_DEVICE_IN_USE;
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return AUDCLNT_E_DEVICE_INVALIDATED;
        default:
            return AUDCLNT_E_UNSUPPORTED_FORMAT;
        }
    }
    // Exclusive use: the sink's ALSA device, with the sink suspended until this client goes.
    // Called with mutex_ held.
    HRESULT TakeDevice(std::string& device) {
        SinkInfo info;
        if (!server_->Sink(sinkName_, info)) return AUDCLNT_E_DEVICE_INVALIDATED;
        if (info.alsaDevice.empty()) return AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED;
        if (!suspended_) suspended_ = server_->Suspend(sinkName_, true);
        device = info.alsaDevice;
        return S_OK;
    }

    // Feeding thread: one period per round from the FIFO (silence for what is missing) to the
    // sink; the event tells the caller there is room again.
    void Feed() {
        std::vector<Byte> out(std::size_t(period_) * frameBytes_);
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (!running_) return;
                const UINT take = std::min(fill_, period_);
                const std::size_t bytes = std::size_t(take) * frameBytes_;
                const std::size_t at = std::size_t(read_) * frameBytes_;
                const std::size_t first = std::min(bytes, fifo_.size() - at);
                std::memcpy(out.data(), fifo_.data() + at, first);
                std::memcpy(out.data() + first, fifo_.data(), bytes - first);
                std::memset(out.data() + bytes, 0, out.size() - bytes);
                read_ = (read_ + take) % buffer_;
                fill_ -= take;
                if (eventHandle_) SetEvent(eventHandle_);
            }
            if (!sink_->Write(out.data(), period_)) {
                std::lock_guard lock(mutex_);
                invalidated_ = true;
                running_ = false;
                if (eventHandle_) SetEvent(eventHandle_);
                return;
            }
        }
    }

    const std::shared_ptr<PulseServer> server_;
    const std::string sinkName_;
    std::mutex mutex_;
    bool initialized_ = false;
    bool event_ = false;
    bool running_ = false;
    bool invalidated_ = false;
    bool suspended_ = false;
    HANDLE eventHandle_ = nullptr;
    std::vector<Byte> format_;
    unsigned frameBytes_ = 0;
    UINT buffer_ = 0;
    UINT period_ = 0;
    UINT aligned_ = 0;
    UINT read_ = 0;
    UINT fill_ = 0;
    UINT staged_ = 0;
    std::vector<Byte> fifo_;
    std::vector<Byte> staging_;
    std::unique_ptr<Sink> sink_; // set once at Initialize; written to by the feeding thread only
    std::thread feeder_;
};

RenderClient::RenderClient(AudioClient* owner) : owner_(owner), ownerRef_(static_cast<IAudioClient*>(owner)) {
    ownerRef_->AddRef();
}
RenderClient::~RenderClient() {
    ownerRef_->Release();
}
HRESULT RenderClient::GetBuffer(UINT frames, BYTE** data) {
    return owner_->GetBufferFor(frames, data);
}
HRESULT RenderClient::ReleaseBuffer(UINT frames, DWORD flags) {
    return owner_->ReleaseBufferFor(frames, flags);
}

} // namespace

IAudioClient* MakeAudioClient(std::shared_ptr<PulseServer> server, const std::string& sinkName) {
    IAudioClient* c = new AudioClient(std::move(server), sinkName);
    c->AddRef();
    return c;
}

} // namespace mmdev

ZOLV_CLASS_IMPL(mmdev::RenderClient)
ZOLV_CLASS_IMPL(mmdev::AudioClient)
