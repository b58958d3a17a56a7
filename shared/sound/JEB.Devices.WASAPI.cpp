/*
 * Plays sound through WASAPI endpoints in shared, exclusive push or exclusive event mode. A device
 * makes a client for its mode when it opens; the client owns the audio stream, has the device's
 * GetData fill its frames on each update, and waits for the next turn by event or by a short
 * sleep. Stream results go back to the device, which treats an invalidated endpoint as a
 * disconnect. One manager lists the endpoints, keeps a locked list of the devices made from them,
 * and turns system notifications into arrivals and disconnects.
 */
#include "shared/sound/JEB.Devices.WASAPI.h"

#include "platform/rtl/Format.h"
#include "platform/win/Process.h"
#include "platform/win/Sync.h"
#include "shared/sound/JEB.Devices.WASAPI.Types.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <unistd.h>

namespace {

constexpr REFERENCE_TIME SharedDuration = 5000000; // 0.5 s
constexpr REFERENCE_TIME ExclusiveDuration = 2000000;
// The event client's wait is bounded so a stream that stopped signalling cannot hold the
// feeding thread for ever; the thread just asks again.
constexpr DWORD EventWaitMs = 1000;

class TWASAPIExclusiveFormatsEnumerator : public TJEBDeviceFormatsEnumerator {
public:
    explicit TWASAPIExclusiveFormatsEnumerator(ComPtr<IAudioClient> client) : client_(std::move(client)) {}
    bool IsSupported(Integer rate, Integer channels, TJEBSampleFormat format) override {
        const TWaveFormatExtensible wave = TWaveFormatExtensible::Create(format, channels, rate);
        // Only S_OK counts as support, as another success code would not mean an exact match.
        return client_->IsFormatSupported(AUDCLNT_SHAREMODE_EXCLUSIVE, &wave.Format, nullptr) == S_OK;
    }

private:
    ComPtr<IAudioClient> client_;
};

bool ToolInstalled(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::stringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && ::access((std::filesystem::path(dir) / name).c_str(), X_OK) == 0) return true;
    return false;
}

} // namespace

// --- Clients --------------------------------------------------------------------------------

TJEBDeviceClient::~TJEBDeviceClient() {
    if (event_) CloseHandle(event_);
}

bool TJEBDeviceClient::AttachEvent() {
    // An auto-reset event, not signalled at first. A signal is kept until a wait takes it, so a
    // wake-up sent just before the thread starts waiting is not lost.
    if (!event_) event_ = CreateEventW(nullptr, 0, 0, nullptr);
    return Check(audioClient_->SetEventHandle(event_), u"IAudioClient.SetEventHandle");
}

void TJEBDeviceClient::WaitForEvent() {
    if (event_) WaitForSingleObject(event_, EventWaitMs);
}

void TJEBDeviceClient::SignalEvent() {
    if (event_) SetEvent(event_);
}

bool TJEBDeviceClient::Check(HRESULT result, const char16_t* step) {
    if (result >= 0) return true;
    device_->ReportError(result, step);
    return false;
}

// An IAudioClient can be initialized only once, so every attempt starts from a new one.
bool TJEBDeviceClient::Activate() {
    audioClient_ = nullptr;
    return Check(device_->Endpoint()->Activate(IAudioClient::IID, CLSCTX_ALL, nullptr,
                                               audioClient_.ReleaseAndGetAddressOf()),
                 u"CreateAudioClient");
}

bool TJEBDeviceClient::InitializeClient(const TWaveFormatExtensible& wave) {
    if (!Activate() || !Initialize(wave)) return false;
    // Bytes per frame: 2 channels of 16 bits give 4. FillFrames needs it to turn frames into the
    // byte count for GetData.
    frameSize_ = Integer(wave.Format.nChannels) * wave.Format.wBitsPerSample / 8;
    rate_ = wave.Format.nSamplesPerSec;
    written_ = 0;
    // A stream without a clock reports no latency.
    if (FAILED(audioClient_->GetService(IAudioClock::IID, clock_.ReleaseAndGetAddressOf()))) clock_ = nullptr;
    return true;
}

// Can follow a failed open or an earlier Done, since the pointers are checked or simply cleared.
// Later updates find no audio client and do nothing.
void TJEBDeviceClient::Done() {
    if (audioClient_) audioClient_->Stop();
    clock_ = nullptr;
    renderClient_ = nullptr;
    audioClient_ = nullptr;
}

double TJEBDeviceClient::Latency() {
    IAudioClock* clock = clock_.Get();
    UINT64 played = 0;
    if (!clock || rate_ == 0 || FAILED(clock->GetPosition(&played, nullptr))) return 0;
    const UINT64 written = written_.load();
    // Both counts are unsigned, so a played position that has caught up gives 0 instead of
    // wrapping round to a huge latency.
    return written > played ? double(written - played) / rate_ : 0;
}

// Drops the queued sound. Reset works only on a stopped stream, so a running one is stopped first,
// then refilled before Start so that it resumes with new data. The written count returns to 0
// because Reset also takes the stream position back to 0. A stream that was not running stays
// stopped and empty.
HRESULT TJEBDeviceClient::Flush(bool running) {
    if (!audioClient_) return S_OK;
    HRESULT hr = running ? audioClient_->Stop() : S_OK;
    if (SUCCEEDED(hr)) hr = audioClient_->Reset();
    if (FAILED(hr)) return hr;
    written_ = 0;
    if (!running) return S_OK;
    hr = UpdateBuffers();
    return FAILED(hr) ? hr : audioClient_->Start();
}

HRESULT TJEBDeviceClient::FillFrames(UINT frames) {
    BYTE* data = nullptr;
    HRESULT hr = renderClient_->GetBuffer(frames, &data);
    if (FAILED(hr)) return hr;
    // A successful GetBuffer must be paired with a ReleaseBuffer even when GetData throws, or the
    // next GetBuffer would fail.
    try {
        if (frames > 0 && data) device_->GetData(data, Integer(frames) * frameSize_);
    } catch (...) {
        renderClient_->ReleaseBuffer(frames, 0);
        throw;
    }
    hr = renderClient_->ReleaseBuffer(frames, 0);
    if (SUCCEEDED(hr)) written_ += frames;
    return hr;
}

HRESULT TJEBDeviceClient::UpdateBuffers() {
    if (!audioClient_ || !renderClient_) return S_OK;
    UINT padding = 0;
    HRESULT hr = audioClient_->GetCurrentPadding(&padding);
    if (FAILED(hr)) return hr;
    // Padding is what is still queued: with a buffer of 24000 frames and 20000 queued, 4000 are
    // written. The min keeps the unsigned difference from wrapping.
    return FillFrames(bufferFrames_ - std::min(padding, bufferFrames_));
}

void TJEBDeviceClient::WaitForData() {
    // Without an event the thread polls; 5 ms is a small part of the 200 ms that push mode asks
    // for.
    Sleep(5);
}

// Shared mode offers one format, the mix format of the audio engine, so there is nothing to probe.
// The client activated here is dropped once the format has been read.
std::unique_ptr<TJEBDeviceFormatsEnumerator> TJEBDeviceClientShared::CreateFormatsEnumerator() {
    if (!Activate()) return nullptr;
    WAVEFORMATEX* mix = nullptr;
    if (FAILED(audioClient_->GetMixFormat(&mix)) || !mix) return nullptr;
    const TJEBStreamFormat format = StreamFormatFromWave(*mix);
    CoTaskMemFree(mix);
    audioClient_ = nullptr;
    if (format.Channels == 0) return nullptr;
    return std::make_unique<TJEBDeviceSingleFormatEnumerator>(format);
}

bool TJEBDeviceClientShared::Initialize(const TWaveFormatExtensible& wave) {
    // The order matters: buffer size, event handle and render service are available only after
    // Initialize.
    return Check(audioClient_->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK,
                                          SharedDuration, 0, &wave.Format, nullptr),
                 u"IAudioClient.Initialize") &&
           Check(audioClient_->GetBufferSize(&bufferFrames_), u"IAudioClient.GetBufferFrames") &&
           AttachEvent() &&
           Check(audioClient_->GetService(IAudioRenderClient::IID, renderClient_.ReleaseAndGetAddressOf()),
                 u"IAudioRenderClient service");
}

void TJEBDeviceClientShared::Done() {
    // The stream is released before the signal, so a thread woken from WaitForData finds no audio
    // client and its update returns at once.
    TJEBDeviceClient::Done();
    SignalEvent();
}

void TJEBDeviceClientShared::WaitForData() {
    WaitForEvent();
}

std::unique_ptr<TJEBDeviceFormatsEnumerator> TJEBDeviceClientExclusivePush::CreateFormatsEnumerator() {
    if (!Activate()) return nullptr;
    // The enumerator holds its own reference to the activated client, so clearing audioClient_
    // does not end it.
    auto e = std::make_unique<TWASAPIExclusiveFormatsEnumerator>(audioClient_);
    audioClient_ = nullptr;
    return e;
}

bool TJEBDeviceClientExclusivePush::Initialize(const TWaveFormatExtensible& wave) {
    REFERENCE_TIME defaultPeriod = 0, minimumPeriod = 0;
    if (!Check(audioClient_->GetDevicePeriod(&defaultPeriod, &minimumPeriod),
               u"IAudioClient.GetDevicePeriod"))
        return false;
    REFERENCE_TIME duration = std::max(ExclusiveDuration, minimumPeriod);
    HRESULT hr = audioClient_->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, StreamFlags(), duration, duration,
                                          &wave.Format, nullptr);
    if (hr == AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED) {
        // After this error GetBufferSize gives the next aligned frame count. The duration is
        // worked out from it, rounded to the nearest 100 ns: 8832 frames at 44100 Hz give 2002721
        // units. The client that failed cannot be initialized again, so another is activated for
        // the second try.
        UINT frames = 0;
        audioClient_->GetBufferSize(&frames);
        Done();
        duration = REFERENCE_TIME(10000000.0 * frames / wave.Format.nSamplesPerSec + 0.5);
        if (!Activate()) return false;
        hr = audioClient_->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, StreamFlags(), duration, duration,
                                      &wave.Format, nullptr);
    }
    return Check(hr, u"IAudioClient.Initialize") &&
           Check(audioClient_->GetBufferSize(&bufferFrames_), u"IAudioClient.GetBufferFrames") &&
           AttachModeEvent() &&
           Check(audioClient_->GetService(IAudioRenderClient::IID, renderClient_.ReleaseAndGetAddressOf()),
                 u"IAudioRenderClient Service");
}

void TJEBDeviceClientExclusiveEvent::Done() {
    TJEBDeviceClient::Done();
    SignalEvent();
}

// Hands over a whole buffer per turn, so the padding is not asked for as in the base version.
HRESULT TJEBDeviceClientExclusiveEvent::UpdateBuffers() {
    if (!audioClient_ || !renderClient_) return S_OK;
    return FillFrames(bufferFrames_);
}

void TJEBDeviceClientExclusiveEvent::WaitForData() {
    WaitForEvent();
}

// --- Device ---------------------------------------------------------------------------------

const char16_t* const TJEBWASAPIDevice::NamePatterns[3] = {u"WASAPI: %s", u"WASAPI Exclusive (Push): %s",
                                                           u"WASAPI Exclusive (Event): %s"};

TJEBWASAPIDevice::TJEBWASAPIDevice(const UnicodeString& name, TJEBWASAPIDeviceManager* manager,
                                   ComPtr<IMMDevice> endpoint, Integer mode)
    : TJEBDevice(name), endpoint_(std::move(endpoint)), endpointId_(GetDeviceID(endpoint_.Get())),
      manager_(manager), mode_(mode) {
    // Joining the list lets notifications reach the device. The destructor leaves it again through
    // manager_, so the manager must outlive its devices.
    if (manager_) manager_->DeviceAdd(this);
}

TJEBWASAPIDevice::~TJEBWASAPIDevice() {
    if (manager_) manager_->DeviceRemove(this);
}

std::unique_ptr<TJEBDeviceClient> TJEBWASAPIDevice::MakeClient() {
    switch (mode_) {
    case 1:
        return std::make_unique<TJEBDeviceClientExclusivePush>(this);
    case 2:
        return std::make_unique<TJEBDeviceClientExclusiveEvent>(this);
    default:
        return std::make_unique<TJEBDeviceClientShared>(this);
    }
}

bool TJEBWASAPIDevice::DoCanOpen() {
    DWORD state = 0;
    return TJEBDevice::DoCanOpen() && endpoint_ && SUCCEEDED(endpoint_->GetState(&state)) &&
           state == DEVICE_STATE_ACTIVE;
}

std::unique_ptr<TJEBDeviceFormatsEnumerator> TJEBWASAPIDevice::DoCreateFormatsEnumerator() {
    // The temporary client ends with this statement, so probing leaves client_ alone and the
    // enumerator must itself hold what it needs.
    return MakeClient()->CreateFormatsEnumerator();
}

TJEBDeviceAttributes TJEBWASAPIDevice::DoGetAttributes() {
    if (mode_ == 0) return {sodaNative};
    return {sodaNative, sodaExclusive};
}

Integer TJEBWASAPIDevice::DoGetBuffersLength() {
    // In bytes and counted as two buffers: 24000 frames of 8 bytes give 384000.
    return client_ ? Integer(client_->BufferFrames()) * 2 * client_->FrameSize() : 0;
}

bool TJEBWASAPIDevice::DoOpen() {
    // Replacing client_ destroys the one that DoClose left behind. The stream is set up before the
    // base opens, and a failure or exception in either step releases it and drops the client.
    client_ = MakeClient();
    const TWaveFormatExtensible wave =
        TWaveFormatExtensible::Create(format_.SampleFormat, format_.Channels, format_.SampleRate);
    bool ok = false;
    try {
        ok = client_->InitializeClient(wave) && TJEBDevice::DoOpen();
    } catch (...) {
        client_->Done();
        client_.reset();
        throw;
    }
    if (!ok) {
        client_->Done();
        client_.reset();
    }
    return ok;
}

// Only the loss of the endpoint counts as a disconnect; other failures pass without a report.
void TJEBWASAPIDevice::CheckInvalidated(HRESULT result) {
    if (result == AUDCLNT_E_DEVICE_INVALIDATED) DoDisconnected();
}

void TJEBWASAPIDevice::DoPlay() {
    if (client_ && client_->AudioClient()) CheckInvalidated(client_->AudioClient()->Start());
    TJEBDevice::DoPlay();
}

void TJEBWASAPIDevice::DoPause() {
    if (client_ && client_->AudioClient()) CheckInvalidated(client_->AudioClient()->Stop());
    TJEBDevice::DoPause();
}

void TJEBWASAPIDevice::DoClose() {
    if (client_ && client_->AudioClient()) CheckInvalidated(client_->AudioClient()->Stop());
    TJEBDevice::DoClose();
    // The device thread may still be in WaitForData until Close frees it, so the client object
    // stays until the next open (or the device's end); Done releases the stream and wakes it.
    if (client_) client_->Done();
}

void TJEBWASAPIDevice::DoUpdateBuffers() {
    if (client_) CheckInvalidated(client_->UpdateBuffers());
}

void TJEBWASAPIDevice::DoFlush() {
    if (client_) CheckInvalidated(client_->Flush(!Has(sodsSuspended)));
}

double TJEBWASAPIDevice::DoGetLatency() {
    // The client is made and dropped on the main thread (open, close), where this is asked.
    return client_ ? client_->Latency() : 0;
}

void TJEBWASAPIDevice::DoWaitForData() {
    if (client_)
        client_->WaitForData();
    else
        TJEBDevice::DoWaitForData();
}

bool TJEBWASAPIDevice::DialogExecute(HWND) {
    if (!ToolInstalled("pavucontrol")) return false;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write to its command line, so it gets a string of its own and not a
    // literal.
    UnicodeString command = u"pavucontrol --tab=3";
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, 0, 0, nullptr, nullptr, &si, &pi))
        return false;
    // Closing the handles does not end the process; it runs on by itself.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

// --- Manager --------------------------------------------------------------------------------

TJEBWASAPIDeviceManager::TJEBWASAPIDeviceManager() {
    if (FAILED(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IMMDeviceEnumerator::IID,
                                enumerator_.ReleaseAndGetAddressOf())))
        enumerator_ = nullptr;
    // registered_ records whether the callback was accepted, so that Populate can try again and
    // the destructor unregisters only what was registered.
    if (enumerator_) registered_ = SUCCEEDED(enumerator_->RegisterEndpointNotificationCallback(this));
}

TJEBWASAPIDeviceManager::~TJEBWASAPIDeviceManager() {
    if (enumerator_ && registered_) enumerator_->UnregisterEndpointNotificationCallback(this);
}

// The default endpoint is listed as the default entry and, if active, again under its own name,
// each in three modes: with two active endpoints that makes 3 + 6 = 9 entries.
void TJEBWASAPIDeviceManager::Populate(TJEBDeviceList& list) {
    if (!enumerator_) return;
    // The sound server may have come up since the manager was made.
    if (!registered_) registered_ = SUCCEEDED(enumerator_->RegisterEndpointNotificationCallback(this));
    ComPtr<IMMDevice> def;
    if (SUCCEEDED(enumerator_->GetDefaultAudioEndpoint(eRender, eMultimedia, def.Out())) && def)
        for (Integer mode = 0; mode < 3; ++mode)
            list.Add(TJEBDevicePtr(rtl::New<TJEBWASAPIDefaultDevice>(
                Format(TJEBWASAPIDevice::NamePatterns[mode], {UnicodeString(SoundOutDefaultDeviceName)}),
                this, def, mode)));
    ComPtr<IMMDeviceCollection> all;
    UINT count = 0;
    // A failure here still leaves the default entries in the list.
    if (FAILED(enumerator_->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, all.Out())) || !all ||
        FAILED(all->GetCount(&count)))
        count = 0;
    for (UINT i = 0; i < count; ++i) {
        ComPtr<IMMDevice> endpoint;
        if (FAILED(all->Item(i, endpoint.Out())) || !endpoint) continue;
        const UnicodeString name = GetDeviceName(endpoint.Get());
        for (Integer mode = 0; mode < 3; ++mode)
            list.Add(TJEBDevicePtr(rtl::New<TJEBWASAPIDevice>(
                Format(TJEBWASAPIDevice::NamePatterns[mode], {name}), this, endpoint, mode)));
    }
}

// Notifications come on a system thread, hence the lock. The loops that mark devices disconnected
// hold it throughout, so a device being destroyed waits in DeviceRemove until they are done.
void TJEBWASAPIDeviceManager::DeviceAdd(TJEBWASAPIDevice* device) {
    std::lock_guard lock(lock_);
    devices_.push_back(device);
}

void TJEBWASAPIDeviceManager::DeviceRemove(TJEBWASAPIDevice* device) {
    std::lock_guard lock(lock_);
    devices_.erase(std::remove(devices_.begin(), devices_.end(), device), devices_.end());
}

// Announces the endpoint under the three names Populate would give it: one called Speakers arrives
// as "WASAPI: Speakers", "WASAPI Exclusive (Push): Speakers" and "WASAPI Exclusive (Event):
// Speakers".
void TJEBWASAPIDeviceManager::Arrival(const UnicodeString& id) {
    const UnicodeString name = GetDeviceNameByID(enumerator_.Get(), id);
    for (const char16_t* pattern : TJEBWASAPIDevice::NamePatterns)
        SoundOutDeviceManager()->DoDeviceArrival(Format(pattern, {name}));
}

void TJEBWASAPIDeviceManager::Removal(const UnicodeString& id) {
    std::lock_guard lock(lock_);
    for (TJEBWASAPIDevice* d : devices_)
        if (d->EndpointID() == id) {
            d->MarkDisconnected();
            break;
        }
}

HRESULT TJEBWASAPIDeviceManager::OnDeviceStateChanged(LPCWSTR id, DWORD state) {
    // Any state but active, such as disabled or unplugged, is handled as a removal.
    if (state == DEVICE_STATE_ACTIVE)
        Arrival(id);
    else
        Removal(id);
    return S_OK;
}

HRESULT TJEBWASAPIDeviceManager::OnDeviceAdded(LPCWSTR id) {
    Arrival(id);
    return S_OK;
}

HRESULT TJEBWASAPIDeviceManager::OnDeviceRemoved(LPCWSTR id) {
    Removal(id);
    return S_OK;
}

HRESULT TJEBWASAPIDeviceManager::OnDefaultDeviceChanged(EDataFlow, ERole role, LPCWSTR) {
    // The system reports a change for each role, and only the one Populate asks for matters. A
    // default entry keeps the endpoint that was the default when the list was made, so it is
    // marked disconnected instead of staying on the old one.
    if (role != eMultimedia) return S_OK;
    std::lock_guard lock(lock_);
    for (TJEBWASAPIDevice* d : devices_)
        if (d->IsDefaultEntry()) d->MarkDisconnected();
    return S_OK;
}

// Names are read when the list is populated, so a property change does not alter entries already
// in it.
HRESULT TJEBWASAPIDeviceManager::OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) {
    return S_OK;
}

namespace {
std::mutex managerLock;
// The manager is made with rtl::New, so the slot frees it with rtl::Free and not with the usual
// delete.
struct TWASAPIManagerFree {
    void operator()(TJEBWASAPIDeviceManager* m) const { rtl::Free(m); }
};
std::unique_ptr<TJEBWASAPIDeviceManager, TWASAPIManagerFree>& WASAPIManagerSlot() {
    static std::unique_ptr<TJEBWASAPIDeviceManager, TWASAPIManagerFree> slot;
    return slot;
}
} // namespace

// Makes the manager on first use, under the lock so that two threads cannot both make one. A
// manager without an enumerator stays in the slot, so later calls return null without another
// attempt.
TJEBWASAPIDeviceManager* SoundOutWASAPIManager() {
    std::lock_guard lock(managerLock);
    auto& slot = WASAPIManagerSlot();
    if (!slot) slot.reset(rtl::New<TJEBWASAPIDeviceManager>());
    return slot->Enumerator() ? slot.get() : nullptr;
}

void SoundOutWASAPIPopulate(TJEBDeviceList& list) {
    if (TJEBWASAPIDeviceManager* m = SoundOutWASAPIManager()) m->Populate(list);
}

ZOLV_CLASS_IMPL(TJEBWASAPIDevice)
ZOLV_CLASS_IMPL(TJEBWASAPIDefaultDevice)
ZOLV_CLASS_IMPL(TJEBWASAPIDeviceManager)

namespace {
// Runs during static initialization and only hands over a function pointer; the manager and its
// COM objects wait until the list is first populated.
const bool wasapiRegistered = [] {
    SoundOutDeviceManager()->RegisterMethod(&SoundOutWASAPIPopulate);
    return true;
}();
} // namespace
