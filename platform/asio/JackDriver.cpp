/*
 * Presents a running JACK server's physical playback ports as the outputs of an ASIO driver and
 * makes that driver creatable as a COM class. A host calls init, then createBuffers, then start;
 * from there JACK's process callback asks the host to fill one half of each channel's buffer and
 * copies that half into the driver's ports. Host calls and JACK callbacks run on different threads
 * and meet in atomic fields. RegisterDrivers writes the registry entries by which a host finds the
 * class.
 */
#include "platform/asio/Asio.h"

#include "platform/com/ComBase.h"
#include "platform/rtl/Guid.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/Registry.h"

#include "platform/asio/Jack.h"

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace asio {

namespace {

constexpr std::int32_t kDriverVersion = 1;

// Serves both the error and the information hook. libjack keeps these hooks for the whole process,
// not for one client.
void DropJackMessage(const char*) {}

// Copies at most size - 1 characters: with size 32, a 40-character name keeps its first 31 and
// gets a zero at index 31. strncpy adds no zero when the text fills the room, hence the explicit
// last one. size must be at least 1.
void CopyText(char* out, std::size_t size, const std::string& text) {
    if (!out) return;
    std::strncpy(out, text.c_str(), size - 1);
    out[size - 1] = 0;
}

// client_ null means not initialised, active_ means buffers and ports exist, started_ means the
// host is asked for sound; each state needs the one before it.
class JackDriver final : public TInterfacedObject, public IASIO {
    ZOLV_CLASS(JackDriver, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IASIO)
public:
    // disposeBuffers just returns an error when there are no buffers, so it can be called in any
    // state. It comes before the close because it still works through client_.
    ~JackDriver() override {
        disposeBuffers();
        if (client_) jack::jack_client_close(client_);
    }

    // A second call keeps the existing client. A failure leaves client_ null, so the methods that
    // need the server answer ASE_NotPresent and init can be tried again.
    ASIOBool init(void*) override {
        if (client_) return ASIOTrue;
        if (!jack::Library().Open()) {
            error_ = "No JACK server is running";
            return ASIOFalse;
        }
        jack_status_t status{};
        // Without a server the client library prints its failed connection on standard error;
        // the failure is reported here by the driver's own error text.
        jack::jack_set_error_function(&DropJackMessage);
        jack::jack_set_info_function(&DropJackMessage);
        // JackNoStartServer makes the open fail rather than launch a server. The server may change
        // the client name if it is taken, so full port names have to be asked for with
        // jack_port_name, as start does.
        client_ = jack::jack_client_open("ZOLV3", JackNoStartServer, &status);
        if (!client_) {
            error_ = "No JACK server is running";
            return ASIOFalse;
        }
        // libjack takes these callbacks only while the client is inactive. They can be set before
        // any buffers exist because each path to the host tests active_ or started_ first.
        jack::jack_on_shutdown(client_, &JackDriver::OnShutdown, this);
        jack::jack_set_xrun_callback(client_, &JackDriver::OnXrun, this);
        jack::jack_set_buffer_size_callback(client_, &JackDriver::OnBufferSize, this);
        jack::jack_set_sample_rate_callback(client_, &JackDriver::OnSampleRate, this);
        jack::jack_set_process_callback(client_, &JackDriver::OnProcess, this);
        period_ = jack::jack_get_buffer_size(client_);
        rate_ = jack::jack_get_sample_rate(client_);
        // Playback sockets are inputs as JACK sees them. Their order here becomes the ASIO channel
        // number used by the other methods. The result is null when nothing matches, which leaves
        // zero outputs.
        if (const char** ports = jack::jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                                      JackPortIsPhysical | JackPortIsInput)) {
            for (const char** p = ports; *p; ++p)
                physical_.emplace_back(*p);
            jack::jack_free(ports);
        }
        return ASIOTrue;
    }
    // The interface passes no size, so the host's array must hold 32 characters here and 124 in
    // getErrorMessage; longer text is cut.
    void getDriverName(char* name) override { CopyText(name, 32, "JACK"); }
    std::int32_t getDriverVersion() override { return kDriverVersion; }
    void getErrorMessage(char* text) override { CopyText(text, 124, error_); }

    // Joins each port to the physical port of its channel, which JACK allows only for an active
    // client, hence the test of active_. Existing connections are skipped, so a stop and a new
    // start do not make them twice.
    ASIOError start() override {
        if (!active_) return ASE_InvalidMode;
        for (std::size_t i = 0; i < channels_.size(); ++i) {
            const Channel& c = channels_[i];
            if (!jack::jack_port_connected_to(c.port, physical_[std::size_t(c.index)].c_str()))
                jack::jack_connect(client_, jack::jack_port_name(c.port),
                                   physical_[std::size_t(c.index)].c_str());
        }
        started_.store(true, std::memory_order_release);
        return ASE_OK;
    }
    // The client stays active and connected; OnProcess writes silence until the next start. half_
    // is not reset, so a restart goes on with the half that was due.
    ASIOError stop() override {
        started_.store(false, std::memory_order_release);
        return ASE_OK;
    }
    ASIOError getChannels(std::int32_t* inputs, std::int32_t* outputs) override {
        if (!client_) return ASE_NotPresent;
        if (inputs) *inputs = 0;
        if (outputs) *outputs = std::int32_t(physical_.size());
        return ASE_OK;
    }
    // The output figure is one period plus the largest playback latency of the first physical
    // port, which stands for all: 256 and a range.max of 512 give 768. If that port is not found,
    // the range stays zero.
    ASIOError getLatencies(std::int32_t* input, std::int32_t* output) override {
        if (!client_) return ASE_NotPresent;
        jack_latency_range_t range{0, 0};
        if (!physical_.empty())
            if (jack_port_t* p = jack::jack_port_by_name(client_, physical_[0].c_str()))
                jack::jack_port_get_latency_range(p, JackPlaybackLatency, &range);
        if (input) *input = 0;
        if (output) *output = std::int32_t(period_ + range.max);
        return ASE_OK;
    }
    // All three sizes are the server's period, so the host has one choice; createBuffers refuses
    // any other.
    ASIOError getBufferSize(std::int32_t* minSize, std::int32_t* maxSize, std::int32_t* preferred,
                            std::int32_t* granularity) override {
        if (!client_) return ASE_NotPresent;
        for (std::int32_t* p : {minSize, maxSize, preferred})
            if (p) *p = std::int32_t(period_);
        if (granularity) *granularity = 0;
        return ASE_OK;
    }
    // Only the server's present rate passes, compared exactly. setSampleRate is the same test and
    // changes nothing.
    ASIOError canSampleRate(ASIOSampleRate rate) override {
        if (!client_) return ASE_NotPresent;
        return rate == double(rate_) ? ASE_OK : ASE_NoClock;
    }
    ASIOError getSampleRate(ASIOSampleRate* rate) override {
        if (!client_) return ASE_NotPresent;
        if (!rate) return ASE_InvalidParameter;
        *rate = double(rate_);
        return ASE_OK;
    }
    ASIOError setSampleRate(ASIOSampleRate rate) override { return canSampleRate(rate); }
    ASIOError getChannelInfo(ASIOChannelInfo* info) override {
        if (!client_) return ASE_NotPresent;
        if (!info || info->isInput || info->channel < 0 || std::size_t(info->channel) >= physical_.size())
            return ASE_InvalidParameter;
        info->isActive = ASIOFalse;
        for (const Channel& c : channels_)
            if (c.index == info->channel) info->isActive = ASIOTrue;
        info->channelGroup = 0;
        info->type = ASIOSTFloat32LSB;
        const std::string& full = physical_[std::size_t(info->channel)];
        // JACK names read client:port, and the host is shown what follows the first colon:
        // system:playback_4 becomes playback_4.
        const auto colon = full.find(':');
        CopyText(info->name, sizeof info->name, colon == std::string::npos ? full : full.substr(colon + 1));
        return ASE_OK;
    }
    ASIOError createBuffers(ASIOBufferInfo* infos, std::int32_t count, std::int32_t bufferSize,
                            ASIOCallbacks* callbacks) override {
        if (!client_) return ASE_NotPresent;
        if (active_) return ASE_InvalidMode;
        if (!infos || !callbacks || count <= 0) return ASE_InvalidParameter;
        if (bufferSize != std::int32_t(period_)) return ASE_InvalidMode;
        // Channels are built in a local list, so a bad entry or a refused port can undo what was
        // made and leave channels_ untouched.
        std::vector<Channel> made;
        for (std::int32_t i = 0; i < count; ++i) {
            ASIOBufferInfo& b = infos[i];
            if (b.isInput || b.channelNum < 0 || std::size_t(b.channelNum) >= physical_.size()) {
                Unregister(made);
                return ASE_InvalidParameter;
            }
            Channel c;
            c.index = b.channelNum;
            // Both halves share one block: a bufferSize of 256 gives 512 floats, half 0 from index
            // 0 and half 1 from index 256.
            c.halves.assign(2 * std::size_t(bufferSize), 0.0f);
            const std::string name = "out_" + std::to_string(b.channelNum + 1);
            c.port =
                jack::jack_port_register(client_, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
            if (!c.port) {
                Unregister(made);
                error_ = "JACK refused the output port " + name;
                return ASE_HWMalfunction;
            }
            made.push_back(std::move(c));
        }
        // Moving a vector hands over its storage, so these pointers stay valid when made is moved
        // into channels_.
        for (std::int32_t i = 0; i < count; ++i) {
            infos[i].buffers[0] = made[std::size_t(i)].halves.data();
            infos[i].buffers[1] = made[std::size_t(i)].halves.data() + bufferSize;
        }
        // Everything OnProcess reads is in place before activation, since the process thread may
        // run at once. started_ is still false, so the first cycles are silent.
        channels_ = std::move(made);
        callbacks_ = *callbacks;
        half_ = 0;
        if (jack::jack_activate(client_) != 0) {
            Unregister(channels_);
            error_ = "JACK refused to activate the client";
            return ASE_HWMalfunction;
        }
        active_ = true;
        return ASE_OK;
    }
    // The order matters: silence first, then deactivation, and only then are ports and halves
    // released. The host's buffer pointers are dead afterwards.
    ASIOError disposeBuffers() override {
        if (!active_) return ASE_InvalidMode;
        started_.store(false, std::memory_order_release);
        // Deactivating waits for the running cycle, so the halves are no longer read after it.
        jack::jack_deactivate(client_);
        active_ = false;
        Unregister(channels_);
        return ASE_OK;
    }
    ASIOError controlPanel() override { return ASE_NotPresent; }
    ASIOError future(std::int32_t, void*) override { return ASE_InvalidParameter; }
    ASIOError outputReady() override { return ASE_OK; }

private:
    struct Channel {
        std::int32_t index = 0;
        jack_port_t* port = nullptr;
        std::vector<float> halves;
    };

    // Must not be given channels_ while the client is active, because OnProcess walks that list.
    void Unregister(std::vector<Channel>& list) {
        for (Channel& c : list)
            if (c.port) jack::jack_port_unregister(client_, c.port);
        list.clear();
    }

    // Asks first whether the host knows the selector and sends nothing if it answers 0. Without
    // buffers or a message callback the result is 0 too.
    std::int32_t Message(std::int32_t selector) {
        if (!active_ || !callbacks_.asioMessage) return 0;
        if (!callbacks_.asioMessage(kAsioSelectorSupported, selector, nullptr, nullptr)) return 0;
        return callbacks_.asioMessage(selector, 0, nullptr, nullptr);
    }

    // Runs once per JACK cycle. The host fills half_ before the loop copies the same half out, so
    // its samples leave in the cycle that asked for them; then half_ turns from 0 to 1 or back.
    // Otherwise the ports are zeroed, since JACK does not promise silent output buffers.
    static int OnProcess(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<JackDriver*>(arg);
        // Read once, so a stop partway through a cycle does not silence only some of its channels.
        // The acquire pairs with the release in start.
        const bool started = self->started_.load(std::memory_order_acquire);
        if (started && frames == self->period_) self->callbacks_.bufferSwitch(self->half_, ASIOTrue);
        for (Channel& c : self->channels_) {
            auto* out = static_cast<float*>(jack::jack_port_get_buffer(c.port, frames));
            if (started && frames == self->period_)
                std::memcpy(out, c.halves.data() + std::size_t(self->half_) * frames, frames * sizeof(float));
            else
                std::memset(out, 0, frames * sizeof(float));
        }
        if (started) self->half_ ^= 1;
        return 0;
    }
    static int OnXrun(void* arg) {
        static_cast<JackDriver*>(arg)->Message(kAsioResyncRequest);
        return 0;
    }
    static int OnBufferSize(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<JackDriver*>(arg);
        // JACK reports the size once at activation too; only a change is news to the host.
        if (frames != self->period_.exchange(frames)) self->Message(kAsioResetRequest);
        return 0;
    }
    // exchange stores the new rate and returns the old one, so a repeated rate is not passed on.
    // The host is told only while active, as callbacks_ is filled by createBuffers.
    static int OnSampleRate(jack_nframes_t rate, void* arg) {
        auto* self = static_cast<JackDriver*>(arg);
        if (rate != self->rate_.exchange(rate) && self->active_ && self->callbacks_.sampleRateDidChange)
            self->callbacks_.sampleRateDidChange(double(rate));
        return 0;
    }
    static void OnShutdown(void* arg) {
        auto* self = static_cast<JackDriver*>(arg);
        self->started_.store(false, std::memory_order_release);
        self->Message(kAsioResetRequest);
    }

    jack_client_t* client_ = nullptr;
    std::vector<std::string> physical_;
    std::vector<Channel> channels_; // fixed while active
    ASIOCallbacks callbacks_{};
    std::atomic<jack_nframes_t> period_{0};
    std::atomic<jack_nframes_t> rate_{0};
    std::atomic<bool> active_{false};
    std::atomic<bool> started_{false};
    std::int32_t half_ = 0; // process thread only
    std::string error_;
};

// The reference taken here belongs to the caller, who must release it.
IUnknown* MakeJackDriver() {
    IASIO* driver = new JackDriver;
    driver->AddRef();
    return driver;
}

// The comma expression registers the class while static data is initialised and then yields true.
const bool registeredClass = (com::RegisterInProcessClass(CLSID_JackAsio, MakeJackDriver), true);

// dladdr finds the loaded file that contains a function defined here, which is the path a host
// would have to load. Empty if the lookup fails.
std::string LibraryFile() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&MakeJackDriver), &info) && info.dli_fname) return info.dli_fname;
    return {};
}

// The registry counts bytes and includes the closing zero: four characters are passed as (4 + 1) *
// 2 = 10. A null name sets the key's default value.
void SetText(HKEY key, const char16_t* name, const UnicodeString& value) {
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   DWORD((value.size() + 1) * sizeof(char16_t)));
}

} // namespace

// Writes the ASIO driver list entry and the class's server path; neither depends on the other.
// Running it again overwrites the same values.
void RegisterDrivers() {
    (void)registeredClass;
    const UnicodeString clsid = GUIDToString(CLSID_JackAsio);
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"software\\asio\\JACK", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) == ERROR_SUCCESS) {
        SetText(key, u"clsid", clsid);
        SetText(key, u"description", u"JACK Audio Connection Kit");
        RegCloseKey(key);
    }
    const UnicodeString server = u"CLSID\\" + clsid + u"\\InprocServer32";
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, server.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) == ERROR_SUCCESS) {
        SetText(key, nullptr, U16(LibraryFile()));
        RegCloseKey(key);
    }
}

} // namespace asio

ZOLV_CLASS_IMPL(asio::JackDriver)
