/*
 * Implements the Windows audio client interfaces for playback, over a PulseAudio stream in shared
 * mode and an ALSA device in exclusive mode. A caller gets a staging buffer from GetBuffer, fills
 * it and hands it over with ReleaseBuffer; from there the frames go straight to the server's
 * stream, or into a ring that a feeding thread empties into ALSA period by period. Initialize has
 * to come first, then SetEventHandle if events were asked for, then Start. The client's mutex
 * guards its state, while the server's callbacks stay outside it and just signal. A lost device
 * marks the client invalidated for the rest of its life.
 */
#include "platform/alsa/AlsaPcm.h"
#include "platform/mmdevice/Endpoints.h"
#include "platform/win/Sync.h"

#include "platform/mmdevice/Pulse.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace mmdev {

namespace {

constexpr REFERENCE_TIME kDefaultPeriod = 100000; // 10 ms
constexpr REFERENCE_TIME kMinimumPeriod = 30000;  // 3 ms
// REFERENCE_TIME counts units of 100 ns, ten million to the second, which makes 100000 of them 10
// ms.
constexpr std::int64_t kTicksPerSecond = 10000000;

// Where the feeding thread's periods go; Write blocks at the consumer's pace.
class Sink {
public:
    virtual ~Sink() = default;
    // `frames` counts whole frames, not bytes or samples. False means the device is lost: the
    // feeding thread then invalidates the client and ends.
    virtual bool Write(const void* data, UINT frames) = 0;
};

// Shared mode: a server stream whose own buffer is the client's buffer. Written in the chunks the
// server asks for (at most a quarter of the buffer at a time), so the server and the caller wake a
// few times a second whatever the latency; Start and Stop cork the stream, Reset flushes what is
// queued. The stream has a threaded main loop of its own; every call here takes its lock, the
// callbacks run with it held and only signal.
class PulseStream {
public:
    // The loop's thread is stopped first, so no callback can reach this object while the stream
    // and the context are let go, and no lock is needed. The loop is freed last because both were
    // made on it. Members that are still null are skipped, so this also cleans up after an Open
    // that failed halfway.
    ~PulseStream() {
        if (!loop_) return;
        pulse::pa_threaded_mainloop_stop(loop_);
        if (stream_) {
            pulse::pa_stream_disconnect(stream_);
            pulse::pa_stream_unref(stream_);
        }
        if (context_) {
            pulse::pa_context_disconnect(context_);
            pulse::pa_context_unref(context_);
        }
        pulse::pa_threaded_mainloop_free(loop_);
    }

    // Connects a corked stream on the sink; the server's own buffer length is then `frames`.
    HRESULT Open(const std::string& sink, const WAVEFORMATEX& format, UINT& frames,
                 std::function<void()> request) {
        // Stored before the callbacks are registered and the loop's thread starts, as they read it
        // without asking whether Open has finished.
        request_ = std::move(request);
        frameBytes_ = format.nBlockAlign;
        if (!pulse::Library().Open()) return AUDCLNT_E_SERVICE_NOT_RUNNING;
        loop_ = pulse::pa_threaded_mainloop_new();
        if (!loop_) return E_OUTOFMEMORY;
        pa_proplist* props = pulse::pa_proplist_new();
        pulse::pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "ZOLV3");
        pulse::pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "music");
        context_ =
            pulse::pa_context_new_with_proplist(pulse::pa_threaded_mainloop_get_api(loop_), "ZOLV3", props);
        pulse::pa_proplist_free(props);
        if (!context_) return E_OUTOFMEMORY;
        pulse::pa_context_set_state_callback(context_, OnContextState, this);
        // NOAUTOSPAWN: when no server is running, none is started and the connection fails.
        if (pulse::pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
            pulse::pa_threaded_mainloop_start(loop_) < 0)
            return AUDCLNT_E_SERVICE_NOT_RUNNING;
        // The loop's thread runs from here on, so states are read under its lock. Waiting gives
        // the lock up until a callback signals, and each return below releases it through the
        // destructor.
        Locked lock(loop_);
        // A signal says just that something changed, so the state is read again each time. A state
        // that is no longer good ends the wait; otherwise a refused connection would block here
        // for ever.
        while (pulse::pa_context_get_state(context_) != PA_CONTEXT_READY) {
            if (!PA_CONTEXT_IS_GOOD(pulse::pa_context_get_state(context_)))
                return AUDCLNT_E_SERVICE_NOT_RUNNING;
            pulse::pa_threaded_mainloop_wait(loop_);
        }
        // Float samples can be fixed here because Initialize lets through no format but the sink's
        // mix, which is 32-bit float.
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, format.nSamplesPerSec, std::uint8_t(format.nChannels)};
        pa_channel_map map;
        // The WAVEEX order puts the channels where a wave format expects them.
        pulse::pa_channel_map_init_auto(&map, format.nChannels, PA_CHANNEL_MAP_WAVEEX);
        stream_ = pulse::pa_stream_new(context_, "Playback", &spec, &map);
        if (!stream_) return E_OUTOFMEMORY;
        pulse::pa_stream_set_state_callback(stream_, OnStreamState, this);
        pulse::pa_stream_set_write_callback(stream_, OnWrite, this);
        pa_buffer_attr attr;
        // The value -1 leaves a field to the server.
        attr.maxlength = std::uint32_t(-1);
        // In bytes. For 100 ms of stereo float at 48000 Hz this is 4800 frames of 8 bytes, 38400;
        // a quarter of it, 9600 bytes or 25 ms, is then the least the server asks for at once.
        attr.tlength = std::uint32_t(frames) * frameBytes_;
        attr.prebuf = std::uint32_t(-1);
        attr.minreq = attr.tlength / 4;
        attr.fragsize = std::uint32_t(-1);
        // The latency asked for is the whole way to the speaker: the server sets its sink to a
        // part of it and the stream's buffer to the rest.
        // Timing updates come by themselves (at most every 1.5 s), interpolated in between: the
        // clock's position costs no round trip.
        const auto flags = pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY |
                                             PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
        // An unknown sink name means the device is gone, and the caller is told that; other
        // failures are put down to the service. The same distinction is made below, since the
        // refusal can also arrive after the call.
        if (pulse::pa_stream_connect_playback(stream_, sink.c_str(), &attr, flags, nullptr, nullptr) < 0)
            return pulse::pa_context_errno(context_) == PA_ERR_NOENTITY ? AUDCLNT_E_DEVICE_INVALIDATED
                                                                        : AUDCLNT_E_SERVICE_NOT_RUNNING;
        while (pulse::pa_stream_get_state(stream_) != PA_STREAM_READY) {
            if (!PA_STREAM_IS_GOOD(pulse::pa_stream_get_state(stream_)))
                return pulse::pa_context_errno(context_) == PA_ERR_NOENTITY ? AUDCLNT_E_DEVICE_INVALIDATED
                                                                            : AUDCLNT_E_SERVICE_NOT_RUNNING;
            pulse::pa_threaded_mainloop_wait(loop_);
        }
        // The server may grant another length than the one asked for. The caller's `frames` is
        // changed to it, and at least 1 is reported.
        if (const pa_buffer_attr* got = pulse::pa_stream_get_buffer_attr(stream_))
            frames = std::max<UINT>(1, UINT(got->tlength / frameBytes_));
        buffer_ = frames;
        return S_OK;
    }

    bool Good() {
        Locked lock(loop_);
        return PA_STREAM_IS_GOOD(pulse::pa_stream_get_state(stream_));
    }
    // Frames queued that the server has not asked to be replaced yet: what is not yet writable.
    bool Padding(UINT& frames) {
        Locked lock(loop_);
        if (!PA_STREAM_IS_GOOD(pulse::pa_stream_get_state(stream_))) return false;
        // The all-ones value is the library's sign of an error, not a size.
        const std::size_t writable = pulse::pa_stream_writable_size(stream_);
        if (writable == std::size_t(-1)) return false;
        // Until the server's first request after a flush the writable size still counts what was
        // dropped: what is queued is only what was written since.
        if (flushed_) {
            frames = UINT(std::min<UINT64>(sinceFlush_, buffer_));
            return true;
        }
        // The server can ask for more than the buffer holds, so the free part is capped to keep
        // the subtraction from wrapping. With a buffer of 4800 frames of 8 bytes and 9600 bytes
        // writable, 1200 frames are free and 3600 are queued.
        const UINT free = UINT(std::min<std::size_t>(writable / frameBytes_, buffer_));
        frames = buffer_ - free;
        return true;
    }
    // Frames written and not yet heard (the stream's buffer and the sink's part); false before the
    // server's first timing answer.
    bool Queued(UINT64& frames) {
        Locked lock(loop_);
        pa_usec_t usec = 0;
        int negative = 0;
        if (pulse::pa_stream_get_latency(stream_, &usec, &negative) != 0) return false;
        const pa_sample_spec* spec = pulse::pa_stream_get_sample_spec(stream_);
        // A negative latency counts as nothing queued. Otherwise microseconds become frames: 25000
        // at 48000 Hz are 1200.
        frames = negative || !spec ? 0 : UINT64(usec) * spec->rate / 1000000;
        return true;
    }
    bool Write(const void* data, UINT frames) {
        Locked lock(loop_);
        // Without a free callback the library copies the data, so the caller can reuse its buffer
        // as soon as this returns.
        if (pulse::pa_stream_write(stream_, data, std::size_t(frames) * frameBytes_, nullptr, 0,
                                   PA_SEEK_RELATIVE) != 0)
            return false;
        sinceFlush_ += frames;
        return true;
    }
    bool Cork(bool cork) {
        return Run([&] { return pulse::pa_stream_cork(stream_, cork ? 1 : 0, OnDone, this); });
    }
    // Drops what is queued and not yet played.
    bool Flush() {
        if (!Run([&] { return pulse::pa_stream_flush(stream_, OnDone, this); })) return false;
        Locked lock(loop_);
        // Stays set until the server's next request, which OnWrite sees. Until then Padding goes
        // by sinceFlush_.
        flushed_ = true;
        sinceFlush_ = 0;
        return true;
    }

private:
    // Holds the loop's lock for a scope, so that early returns release it too.
    struct Locked {
        explicit Locked(pa_threaded_mainloop* l) : loop(l) { pulse::pa_threaded_mainloop_lock(loop); }
        ~Locked() { pulse::pa_threaded_mainloop_unlock(loop); }
        pa_threaded_mainloop* loop;
    };
    // Starts an operation under the loop's lock and waits for it.
    template <typename Start> bool Run(Start start) {
        Locked lock(loop_);
        // The operation has to be started with the lock held: its completion callback then cannot
        // run and signal before the wait below begins.
        pa_operation* op = start();
        if (!op) return false;
        // Watching the stream as well ends the wait when it breaks, as the operation may then not
        // finish. In that case it is not DONE and the result is false.
        while (pulse::pa_operation_get_state(op) == PA_OPERATION_RUNNING &&
               PA_STREAM_IS_GOOD(pulse::pa_stream_get_state(stream_)))
            pulse::pa_threaded_mainloop_wait(loop_);
        const bool done = pulse::pa_operation_get_state(op) == PA_OPERATION_DONE;
        // The operation belongs to this function and is given back whether or not it was
        // completed.
        pulse::pa_operation_unref(op);
        return done;
    }
    static void OnContextState(pa_context*, void* self) {
        pulse::pa_threaded_mainloop_signal(static_cast<PulseStream*>(self)->loop_, 0);
    }
    static void OnStreamState(pa_stream* s, void* self) {
        auto* me = static_cast<PulseStream*>(self);
        // A stream that broke wakes the caller as a request would, to find it invalidated.
        if (!PA_STREAM_IS_GOOD(pulse::pa_stream_get_state(s)) && me->request_) me->request_();
        pulse::pa_threaded_mainloop_signal(me->loop_, 0);
    }
    static void OnWrite(pa_stream*, std::size_t, void* self) {
        auto* me = static_cast<PulseStream*>(self);
        // A new request shows that the server's writable size has caught up with the flush, so
        // Padding can rely on it again.
        me->flushed_ = false;
        if (me->request_) me->request_();
    }
    static void OnDone(pa_stream*, int, void* self) {
        pulse::pa_threaded_mainloop_signal(static_cast<PulseStream*>(self)->loop_, 0);
    }

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    // Called on the loop's thread with the loop's lock held, so it must neither wait nor call back
    // into this class.
    std::function<void()> request_;
    unsigned frameBytes_ = 0;
    UINT buffer_ = 0;
    bool flushed_ = false; // both under the loop's lock
    UINT64 sinceFlush_ = 0;
};

class AlsaSink final : public Sink {
public:
    explicit AlsaSink(std::unique_ptr<alsa::Pcm> pcm) : pcm_(std::move(pcm)) {}
    // The device's write reports success as 0; other results count as a lost device.
    bool Write(const void* data, UINT frames) override { return pcm_->Write(data, frames) == 0; }

private:
    std::unique_ptr<alsa::Pcm> pcm_;
};

// One speaker bit for each channel: 0x33 has four bits set, 0x3F six and 0x63F eight. For other
// channel counts 0 leaves the speakers unassigned.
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

// Describes a sink's mix as a caller sees it, in 32-bit float. For stereo at 48000 Hz a frame
// takes 8 bytes and a second 384000.
WAVEFORMATEXTENSIBLE MixFormat(unsigned rate, unsigned channels) {
    WAVEFORMATEXTENSIBLE r{};
    r.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    r.Format.nChannels = WORD(channels);
    r.Format.nSamplesPerSec = rate;
    r.Format.wBitsPerSample = 32;
    r.Format.nBlockAlign = WORD(channels * 4);
    r.Format.nAvgBytesPerSec = rate * r.Format.nBlockAlign;
    // The size of the part that WAVEFORMATEXTENSIBLE adds after WAVEFORMATEX. CopyWave relies on
    // this field to know how much to copy.
    r.Format.cbSize = 22;
    r.wValidBitsPerSample = 32;
    r.dwChannelMask = ChannelMask(channels);
    r.SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
    return r;
}

std::vector<Byte> CopyWave(const WAVEFORMATEX& f) {
    // For plain PCM the extra size is ignored, because callers may leave that field unset and the
    // copy would then read past their structure.
    const std::size_t n = sizeof(WAVEFORMATEX) + (f.wFormatTag == WAVE_FORMAT_PCM ? 0 : f.cbSize);
    std::vector<Byte> v(n);
    std::memcpy(v.data(), &f, n);
    return v;
}

UINT Frames(REFERENCE_TIME t, unsigned rate) {
    // Adding half a second's ticks rounds to the nearest frame: at 44100 Hz 10 ms give 441 frames,
    // and 3 ms, which are 132.3, give 132. The product is taken in 64 bits, where a 32-bit one
    // would overflow.
    return UINT((t * std::int64_t(rate) + kTicksPerSecond / 2) / kTicksPerSecond);
}

class AudioClient;

// Passes both calls on to the AudioClient, which keeps all buffer state. The reference taken in
// the constructor and released in the destructor keeps that client alive after the caller has
// released it.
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

// Gives the playing position in frames with the sample rate as frequency, so position divided by
// frequency is seconds. Like RenderClient it holds a reference to the client and keeps no state of
// its own.
class ClockClient final : public TInterfacedObject, public IAudioClock {
    ZOLV_CLASS(ClockClient, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IAudioClock)
public:
    explicit ClockClient(AudioClient* owner);
    ~ClockClient() override;
    HRESULT GetFrequency(UINT64* frequency) override;
    HRESULT GetPosition(UINT64* position, UINT64* qpcPosition) override;
    HRESULT GetCharacteristics(DWORD* characteristics) override;

private:
    AudioClient* owner_; // kept alive by the reference below
    IUnknown* ownerRef_;
};

// Holds the state of one stream. Exactly one of pulse_ and sink_ is set once Initialize has
// succeeded, and the methods branch on pulse_ to tell the modes apart. In exclusive mode fifo_ is
// a ring described by read_ and fill_, shared by the caller and the feeding thread under mutex_.
class AudioClient final : public TInterfacedObject, public IAudioClient {
    ZOLV_CLASS(AudioClient, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IAudioClient)
public:
    AudioClient(std::shared_ptr<PulseServer> server, std::string sink)
        : server_(std::move(server)), sinkName_(std::move(sink)) {}
    ~AudioClient() override {
        // Ends the feeding thread before the sink it writes to is destroyed.
        Stop();
        pulse_.reset();
        // The ALSA device is closed before the server gets its sink back, because the server will
        // want to open the same device. The sink is resumed just when this client was the one that
        // suspended it.
        sink_.reset();
        if (suspended_) server_->Suspend(sinkName_, false);
    }

    HRESULT Initialize(AUDCLNT_SHAREMODE mode, DWORD flags, REFERENCE_TIME duration,
                       REFERENCE_TIME periodicity, const WAVEFORMATEX* format, const TGUID*) override {
        std::lock_guard lock(mutex_);
        if (!format) return E_POINTER;
        // initialized_ is set at the very end, so a call that failed can be repeated on the same
        // client.
        if (initialized_) return AUDCLNT_E_ALREADY_INITIALIZED;
        if (duration < 0 || periodicity < 0) return E_INVALIDARG;
        const bool event = (flags & AUDCLNT_STREAMFLAGS_EVENTCALLBACK) != 0;
        const unsigned rate = format->nSamplesPerSec;
        if (mode == AUDCLNT_SHAREMODE_SHARED) {
            SinkInfo info;
            if (!server_->Sink(sinkName_, info)) return AUDCLNT_E_DEVICE_INVALIDATED;
            // No conversion takes place in this class, so the format must be the sink's mix
            // exactly.
            if (!IsMix(*format, info)) return AUDCLNT_E_UNSUPPORTED_FORMAT;
            period_ = Frames(kDefaultPeriod, rate);
            // At least two periods, however little was asked for: a duration of 0 at 48000 Hz
            // gives 960 frames. Open may change the number to what the server grants.
            UINT frames = std::max(Frames(duration, rate), 2 * period_);
            auto pulse = std::make_unique<PulseStream>();
            // The server asks for data on its loop thread: only the event is touched there.
            if (HRESULT hr = pulse->Open(sinkName_, *format, frames, [this] { Signal(); }); FAILED(hr))
                return hr;
            // Stored after Open has succeeded; on failure the local pointer takes the half-open
            // stream down.
            pulse_ = std::move(pulse);
            buffer_ = frames;
        } else if (mode == AUDCLNT_SHAREMODE_EXCLUSIVE) {
            // With events in exclusive mode the whole buffer is handed over once per period, so
            // both lengths have to agree.
            if (event && periodicity != duration) return AUDCLNT_E_BUFFDURATION_PERIOD_NOT_EQUAL;
            if (duration < kMinimumPeriod) return AUDCLNT_E_INVALID_DEVICE_PERIOD;
            std::string device;
            if (HRESULT hr = TakeDevice(device); FAILED(hr)) return hr;
            const UINT frames = Frames(duration, rate);
            // The length is taken back from the rounded frame count, so the device is asked for a
            // time that matches whole frames: 132 frames at 44100 Hz are 2993 microseconds.
            const unsigned us = unsigned(std::int64_t(frames) * 1000000 / rate);
            int err = 0;
            auto pcm = alsa::Pcm::Open(device, *format, 2 * us, us, err);
            if (!pcm) return FromAlsa(err);
            // The device settled on another period. Its length is kept for GetBufferSize, from
            // which the caller can work out a duration that fits and call again.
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
        // The caller's structure need not outlive this call, so a copy is kept.
        format_ = CopyWave(*format);
        frameBytes_ = format->nBlockAlign;
        // In shared mode the server's buffer takes the place of the ring.
        if (!pulse_) fifo_.assign(std::size_t(buffer_) * frameBytes_, 0);
        // Room for the whole buffer, the most that GetBufferFor hands out at once.
        staging_.assign(std::size_t(buffer_) * frameBytes_, 0);
        event_ = event;
        initialized_ = true;
        return S_OK;
    }
    HRESULT GetBufferSize(UINT* frames) override {
        if (!frames) return E_POINTER;
        std::lock_guard lock(mutex_);
        if (!initialized_) {
            // After a refused length this answers with the device's period although the client is
            // not initialized; the caller needs it for the next try.
            if (!aligned_) return AUDCLNT_E_NOT_INITIALIZED;
            *frames = aligned_;
            return S_OK;
        }
        *frames = buffer_;
        return S_OK;
    }
    // Shared mode reports the whole server buffer, exclusive mode one period. A buffer of 4800
    // frames at 48000 Hz gives 1000000 ticks, 100 ms.
    HRESULT GetStreamLatency(REFERENCE_TIME* latency) override {
        if (!latency) return E_POINTER;
        std::lock_guard lock(mutex_);
        if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
        *latency = REFERENCE_TIME(pulse_ ? buffer_ : period_) * kTicksPerSecond / Wave().nSamplesPerSec;
        return S_OK;
    }
    HRESULT GetCurrentPadding(UINT* frames) override {
        if (!frames) return E_POINTER;
        std::lock_guard lock(mutex_);
        if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
        if (invalidated_) return AUDCLNT_E_DEVICE_INVALIDATED;
        // In shared mode fill_ is refreshed from the server at each question; in exclusive mode
        // the feeding thread keeps it current.
        if (pulse_ && !pulse_->Padding(fill_)) {
            invalidated_ = true;
            return AUDCLNT_E_DEVICE_INVALIDATED;
        }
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
            // The proposed format is allocated by GetMixFormat and passes to the caller, who frees
            // it. S_FALSE says that the format asked about was not accepted but a near one is
            // offered.
            if (HRESULT hr = GetMixFormat(&mix); FAILED(hr)) return hr;
            *closest = mix;
            return S_FALSE;
        }
        if (mode != AUDCLNT_SHAREMODE_EXCLUSIVE) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        std::string device;
        // The question is answered by opening the device for real. The sink is suspended for this
        // and stays so until the client is destroyed, even if Initialize never follows.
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
        // Allocated with CoTaskMemAlloc, since the caller releases it with CoTaskMemFree.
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
        // An event-driven stream without a handle could not tell its caller when to write, so it
        // does not start.
        if (event_ && !eventHandle_) return AUDCLNT_E_EVENTHANDLE_NOT_SET;
        if (pulse_) {
            if (!pulse_->Cork(false)) return Invalidate();
            running_ = true;
            return S_OK;
        }
        // Assigning over a thread that is still joinable would end the program.
        if (feeder_.joinable()) feeder_.join();
        // Set before the thread exists, because Feed returns as soon as it finds running_ false.
        running_ = true;
        feeder_ = std::thread([this] { Feed(); });
        return S_OK;
    }
    HRESULT Stop() override {
        // The thread is moved out and joined after mutex_ is released: Feed needs that mutex to
        // see that running_ is false, so joining under it would deadlock.
        std::thread feeder;
        {
            std::lock_guard lock(mutex_);
            if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
            const bool was = running_;
            running_ = false;
            if (pulse_) {
                // Stopping a stream that does not run is no error, just S_FALSE. Queued frames are
                // kept and play on after the next Start; Reset drops them.
                if (!was) return S_FALSE;
                if (!invalidated_ && !pulse_->Cork(true)) Invalidate();
                return S_OK;
            }
            feeder = std::move(feeder_);
            // A feeding thread that ended by itself after a failed write has cleared running_ but
            // still has to be joined.
            if (!was && !feeder.joinable()) return S_FALSE;
        }
        if (feeder.joinable()) feeder.join();
        return S_OK;
    }
    HRESULT Reset() override {
        std::lock_guard lock(mutex_);
        if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
        if (running_) return AUDCLNT_E_NOT_STOPPED;
        // Between GetBuffer and ReleaseBuffer the caller still holds the staging buffer, and
        // releasing it after a reset would count its frames.
        if (staged_) return AUDCLNT_E_BUFFER_OPERATION_PENDING_;
        if (pulse_ && !invalidated_ && !pulse_->Flush()) return Invalidate();
        fill_ = 0;
        read_ = 0;
        // The clock counts from here, so its position starts again at 0.
        written_ = 0;
        return S_OK;
    }
    HRESULT SetEventHandle(HANDLE event) override {
        std::lock_guard lock(mutex_);
        if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
        if (!event_) return AUDCLNT_E_EVENTHANDLE_NOT_EXPECTED;
        if (!event) return E_INVALIDARG;
        // The handle stays the caller's and is not closed here.
        eventHandle_ = event;
        // A request the server made before the handle was set is not lost.
        if (pulse_) SetEvent(event);
        return S_OK;
    }
    HRESULT GetService(const TGUID& iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        {
            std::lock_guard lock(mutex_);
            // Both services work on the buffers and the format that Initialize sets up.
            if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
        }
        if (iid == IAudioClock::IID) {
            // ComPtr holds the new object's reference and Detach passes it to the caller. A new
            // object is made at each call; all of them share this client's state.
            ComPtr<IAudioClock> clock(new ClockClient(this));
            *object = clock.Detach();
            return S_OK;
        }
        if (iid != IAudioRenderClient::IID) return E_NOINTERFACE;
        ComPtr<IAudioRenderClient> r(new RenderClient(this));
        *object = r.Detach();
        return S_OK;
    }

    UINT64 Rate() {
        std::lock_guard lock(mutex_);
        // The 0 stands for "not initialized", which ClockClient::GetFrequency turns into the
        // error.
        return initialized_ ? Wave().nSamplesPerSec : 0;
    }
    // Frames played since the start or the last reset: written less what is still queued.
    HRESULT PlayedFrames(UINT64& frames) {
        std::lock_guard lock(mutex_);
        if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
        if (invalidated_) return AUDCLNT_E_DEVICE_INVALIDATED;
        // In exclusive mode just the ring counts as queued; a period already taken out for the
        // device counts as played.
        UINT64 queued = fill_;
        // Without a timing answer yet, everything written, up to a full buffer, is taken as still
        // queued. After a first write of 960 frames the position is thus 0 and does not run ahead.
        if (pulse_ && !pulse_->Queued(queued)) queued = std::min<UINT64>(written_, buffer_);
        // The reported latency can exceed what was written since the reset, and the cap keeps the
        // unsigned difference from wrapping. With 9600 written and 3600 queued the position is
        // 6000.
        frames = written_ - std::min(queued, written_);
        return S_OK;
    }

    HRESULT GetBufferFor(UINT frames, BYTE** data) {
        if (!data) return E_POINTER;
        *data = nullptr;
        std::lock_guard lock(mutex_);
        if (invalidated_) return AUDCLNT_E_DEVICE_INVALIDATED;
        // staged_ is above 0 from a successful request until its release, so a second request in
        // between is refused.
        if (staged_) return AUDCLNT_E_OUT_OF_ORDER;
        if (pulse_ && !pulse_->Padding(fill_)) return Invalidate();
        if (frames > buffer_ - fill_) return AUDCLNT_E_BUFFER_TOO_LARGE;
        // Asking for nothing succeeds with a null pointer and leaves nothing to release.
        if (frames == 0) return S_OK;
        staged_ = frames;
        *data = staging_.data();
        return S_OK;
    }
    HRESULT ReleaseBufferFor(UINT frames, DWORD flags) {
        std::lock_guard lock(mutex_);
        // Fewer frames than requested may be released, but not more. Releasing 0 gives the buffer
        // back unused.
        if (frames > staged_) return AUDCLNT_E_INVALID_SIZE;
        staged_ = 0;
        if (frames == 0) return S_OK;
        const std::size_t bytes = std::size_t(frames) * frameBytes_;
        // With this flag the caller need not have filled the buffer, so old content must not get
        // through.
        if (flags & AUDCLNT_BUFFERFLAGS_SILENT) std::memset(staging_.data(), 0, bytes);
        written_ += frames;
        if (pulse_) {
            if (!pulse_->Write(staging_.data(), frames)) return Invalidate();
            fill_ += frames;
            return S_OK;
        }
        // The write position in the ring, taken in frames and then turned into bytes. With a
        // buffer of 480 frames, read_ at 400 and 60 queued, 100 new frames start at 460: 20 fit
        // before the end and 80 go to the front. GetBufferFor has already made sure that they fit
        // into the free part.
        std::size_t at = (std::size_t(read_) + fill_) % buffer_ * frameBytes_;
        const std::size_t first = std::min(bytes, fifo_.size() - at);
        std::memcpy(fifo_.data() + at, staging_.data(), first);
        std::memcpy(fifo_.data(), staging_.data() + first, bytes - first);
        fill_ += frames;
        return S_OK;
    }

private:
    static constexpr HRESULT AUDCLNT_E_BUFFER_OPERATION_PENDING_ = MakeAudclntError(0x00B);

    // Valid once Initialize has filled format_; before that the vector is empty, so callers check
    // initialized_ first.
    const WAVEFORMATEX& Wave() const { return *reinterpret_cast<const WAVEFORMATEX*>(format_.data()); }

    // The server's request on its loop thread (also when the stream broke).
    void Signal() {
        // Takes no lock, because the loop's thread comes here holding the loop's lock, while
        // callers hold mutex_ when they ask for the loop's. Taking mutex_ here would let the two
        // wait for each other.
        if (HANDLE h = eventHandle_.load()) SetEvent(h);
    }
    // Called with mutex_ held: the stream is gone, the caller told so (and woken).
    HRESULT Invalidate() {
        invalidated_ = true;
        running_ = false;
        Signal();
        return AUDCLNT_E_DEVICE_INVALIDATED;
    }

    static bool IsMix(const WAVEFORMATEX& f, const SinkInfo& info) {
        // Sample kind, rate and channel count decide; the speaker mask is not compared.
        return alsa::KindFromWave(f) == alsa::SampleKind::Float32 && f.nSamplesPerSec == info.rate &&
               f.nChannels == info.channels;
    }
    static HRESULT FromAlsa(int err) {
        // The error is a negative errno value. A missing device is reported as lost, and what is
        // not listed is put down to the format.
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
        // A sink without an ALSA device behind it cannot be taken over.
        if (info.alsaDevice.empty()) return AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED;
        // Suspended once per client, however many times this is called. A refusal by the server is
        // not reported here; opening the device then shows whether it is free.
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
                // Checked once per round, so after Stop a write in progress is finished first and
                // Stop waits for it.
                if (!running_) return;
                // With a period of 480 and 100 frames queued, 100 are copied and the other 380 are
                // filled with zeros. The device thus gets a full period each round, even if the
                // caller is late.
                const UINT take = std::min(fill_, period_);
                const std::size_t bytes = std::size_t(take) * frameBytes_;
                const std::size_t at = std::size_t(read_) * frameBytes_;
                // The part up to the ring's end; what remains is at its start.
                const std::size_t first = std::min(bytes, fifo_.size() - at);
                std::memcpy(out.data(), fifo_.data() + at, first);
                std::memcpy(out.data() + first, fifo_.data(), bytes - first);
                std::memset(out.data() + bytes, 0, out.size() - bytes);
                read_ = (read_ + take) % buffer_;
                fill_ -= take;
                if (eventHandle_) SetEvent(eventHandle_);
            }
            // Called without mutex_, since it blocks at the device's pace and would otherwise hold
            // up the caller's GetBuffer and ReleaseBuffer for that time.
            if (!sink_->Write(out.data(), period_)) {
                std::lock_guard lock(mutex_);
                invalidated_ = true;
                running_ = false;
                // Wakes a caller who waits for room, so that the next call tells it the device is
                // lost.
                if (eventHandle_) SetEvent(eventHandle_);
                return;
            }
        }
    }

    // This and the name are constant after construction, so IsFormatSupported and GetMixFormat use
    // them without the lock.
    const std::shared_ptr<PulseServer> server_;
    const std::string sinkName_;
    std::mutex mutex_;
    bool initialized_ = false;
    bool event_ = false;
    bool running_ = false;
    bool invalidated_ = false;
    bool suspended_ = false;
    // Atomic because Signal reads it on the server's loop thread without mutex_.
    std::atomic<HANDLE> eventHandle_{nullptr};
    std::vector<Byte> format_;
    unsigned frameBytes_ = 0;
    UINT buffer_ = 0;
    UINT period_ = 0;
    UINT aligned_ = 0;
    // The ring's next frame to play, below buffer_. The next to write is fill_ frames further on,
    // wrapped at the end.
    UINT read_ = 0;
    // Frames queued: the ring's own count in exclusive mode, the server's last answer plus what
    // was written since in shared mode.
    UINT fill_ = 0;
    UINT staged_ = 0;
    UINT64 written_ = 0; // frames released since the start or the last reset
    std::vector<Byte> fifo_;
    std::vector<Byte> staging_;
    std::unique_ptr<Sink> sink_; // exclusive mode: set once at Initialize; fed by the feeding thread only
    std::unique_ptr<PulseStream> pulse_; // shared mode: set once at Initialize
    std::thread feeder_;
};

// Defined down here because the calls need AudioClient's complete type.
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

ClockClient::ClockClient(AudioClient* owner) : owner_(owner), ownerRef_(static_cast<IAudioClient*>(owner)) {
    ownerRef_->AddRef();
}
ClockClient::~ClockClient() {
    ownerRef_->Release();
}
HRESULT ClockClient::GetFrequency(UINT64* frequency) {
    if (!frequency) return E_POINTER;
    *frequency = owner_->Rate();
    return *frequency ? S_OK : AUDCLNT_E_NOT_INITIALIZED;
}
HRESULT ClockClient::GetPosition(UINT64* position, UINT64* qpcPosition) {
    if (!position) return E_POINTER;
    // No time stamp goes with the position; a caller who asks for one gets 0.
    if (qpcPosition) *qpcPosition = 0;
    return owner_->PlayedFrames(*position);
}
HRESULT ClockClient::GetCharacteristics(DWORD* characteristics) {
    if (!characteristics) return E_POINTER;
    *characteristics = 0;
    return S_OK;
}

} // namespace

// The reference added here belongs to the caller, whose Release ends the client once the services
// made from it are gone too.
IAudioClient* MakeAudioClient(std::shared_ptr<PulseServer> server, const std::string& sinkName) {
    IAudioClient* c = new AudioClient(std::move(server), sinkName);
    c->AddRef();
    return c;
}

} // namespace mmdev

ZOLV_CLASS_IMPL(mmdev::RenderClient)
ZOLV_CLASS_IMPL(mmdev::AudioClient)
ZOLV_CLASS_IMPL(mmdev::ClockClient)
