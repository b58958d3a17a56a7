/*
 * Plays the data that GetData supplies through DirectSound, and lists the devices it can play on.
 * Opening sets the primary buffer's format and makes a looping secondary buffer; playing fills
 * that buffer whole, and each later update refills the stretch the play cursor has passed since
 * the one before. writePosition_ links these steps, as it marks where the next refill starts. The
 * formats enumerator works on a DirectSound object of its own, apart from an open device.
 */
#include "shared/sound/JEB.Devices.DirectSound.h"

#include <cmath>

std::atomic<HRESULT> DirectSoundLastProbeResult{S_OK};

namespace {

constexpr double BufferSeconds = 0.2;

// Shared by DoOpen and the format probe, so a format is tested with the same buffer it would later
// get. At 44100 Hz in 16-bit stereo, 176400 bytes per second times 0.2 gives 35280 bytes. The
// result points into wave, which must outlive it.
DSBUFFERDESC SecondaryDescription(const TWaveFormatExtensible& wave) {
    DSBUFFERDESC desc{};
    desc.dwSize = DSBUFFERDESC_SIZE32;
    desc.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS;
    desc.dwBufferBytes = DWORD(std::lround(wave.Format.nAvgBytesPerSec * BufferSeconds));
    desc.lpwfxFormat = const_cast<WAVEFORMATEX*>(&wave.Format);
    return desc;
}

} // namespace

TJEBDirectSoundDevice::TJEBDirectSoundDevice(const UnicodeString& name, const TGUID& guid)
    : TJEBDevice(name), guid_(guid) {}

TJEBDirectSoundDevice::~TJEBDirectSoundDevice() = default;

bool TJEBDirectSoundDevice::Check(HRESULT result, const char16_t* step) {
    if (result >= 0) return true;
    Error(result, step);
    return false;
}

std::unique_ptr<TJEBDeviceFormatsEnumerator> TJEBDirectSoundDevice::DoCreateFormatsEnumerator() {
    ComPtr<IDirectSound> ds;
    if (DirectSoundCreate(&guid_, ds.Out(), nullptr) != DS_OK) return nullptr;
    return std::make_unique<TJEBDirectSoundDeviceFormatsEnumerator>(ds, this);
}

// Each && chain stops at the first failure, so no step uses an interface that was not created. The
// base DoOpen comes last, once the buffers exist; if it fails or throws, they are released again.
bool TJEBDirectSoundDevice::DoOpen() {
    const TWaveFormatExtensible wave =
        TWaveFormatExtensible::Create(format_.SampleFormat, format_.Channels, format_.SampleRate);
    // The stand-in does not tie the cooperative level to a window.
    bool ok = Check(DirectSoundCreate(&guid_, directSound_.Out(), nullptr), u"CreateDirectSound") &&
              Check(directSound_->SetCooperativeLevel(nullptr, DSSCL_EXCLUSIVE), u"SetLevel");
    if (ok) {
        DSBUFFERDESC primary{};
        primary.dwSize = DSBUFFERDESC_SIZE32;
        primary.dwFlags = DSBCAPS_PRIMARYBUFFER;
        ok = Check(directSound_->CreateSoundBuffer(&primary, primary_.Out(), nullptr), u"PrimaryBuffer") &&
             Check(primary_->SetFormat(&wave.Format), u"SetFormat");
    }
    if (ok) {
        const DSBUFFERDESC desc = SecondaryDescription(wave);
        ok = Check(directSound_->CreateSoundBuffer(&desc, secondary_.Out(), nullptr), u"SecondaryBuffer");
    }
    if (ok) {
        DSBCAPS caps{};
        caps.dwSize = sizeof caps;
        ok = Check(secondary_->GetCaps(&caps), u"GetCaps");
        // Taken from the created buffer, not from the request, because the wrap arithmetic in
        // DoUpdateBuffers needs the real size.
        bufferLength_ = caps.dwBufferBytes;
    }
    if (ok) {
        try {
            ok = TJEBDevice::DoOpen();
        } catch (...) {
            ReleaseBuffers();
            throw;
        }
    }
    if (!ok) ReleaseBuffers();
    return ok;
}

// Also cleans up after a partial open, so secondary_ may be null here.
void TJEBDirectSoundDevice::ReleaseBuffers() {
    if (secondary_) secondary_->Stop();
    secondary_ = nullptr;
    primary_ = nullptr;
    directSound_ = nullptr;
}

void TJEBDirectSoundDevice::DoClose() {
    TJEBDevice::DoClose();
    ReleaseBuffers();
}

void TJEBDirectSoundDevice::DoPlay() {
    if (!secondary_) {
        TJEBDevice::DoPlay();
        return;
    }
    // The cursor and writePosition_ both start at 0 and the whole buffer is filled before Play, so
    // no old data is heard and the first update refills from the start.
    writePosition_ = 0;
    secondary_->SetCurrentPosition(0);
    TJEBDevice::DoPlay();
    Fill(0, bufferLength_);
    if (secondary_->Play(0, 0, DSBPLAY_LOOPING) == DSERR_NODRIVER) DoDisconnected();
}

void TJEBDirectSoundDevice::DoPause() {
    TJEBDevice::DoPause();
    if (secondary_) {
        secondary_->Stop();
        secondary_->SetCurrentPosition(0);
        writePosition_ = 0;
    }
}

void TJEBDirectSoundDevice::DoUpdateBuffers() {
    if (!secondary_) return;
    DWORD play = 0;
    const HRESULT hr = secondary_->GetCurrentPosition(&play, nullptr);
    if (hr == DSERR_BUFFERLOST) {
        DoDisconnected();
        return;
    }
    if (hr != DS_OK) return;
    // The distance from the last position to the cursor, going round the end if the cursor has
    // wrapped. With a 35280-byte buffer, a last position of 30000 and the cursor at 2000, it is
    // 7280 bytes.
    const DWORD bytes =
        play >= writePosition_ ? play - writePosition_ : bufferLength_ + play - writePosition_;
    if (bytes > 0) Fill(writePosition_, bytes);
    writePosition_ = play;
}

void TJEBDirectSoundDevice::Fill(DWORD offset, DWORD bytes) {
    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    if (secondary_->Lock(offset, bytes, &p1, &n1, &p2, &n2, 0) != DS_OK) return;
    try {
        // A range that crosses the buffer's end comes back in two pieces, filled in playing order:
        // 7280 bytes from offset 30000 are 5280 up to the end and 2000 at the start.
        if (p1 && n1) GetData(p1, Integer(n1));
        if (p2 && n2) GetData(p2, Integer(n2));
    } catch (...) {
        secondary_->Unlock(p1, n1, p2, n2);
        throw;
    }
    secondary_->Unlock(p1, n1, p2, n2);
}

TJEBDirectSoundDeviceFormatsEnumerator::TJEBDirectSoundDeviceFormatsEnumerator(
    ComPtr<IDirectSound> directSound, TJEBDevice* device)
    : directSound_(std::move(directSound)), device_(device) {
    caps_.dwSize = sizeof caps_;
    // Zeroed caps leave a rate range of 0 to 0, so IsSupported then turns down every real rate.
    if (directSound_->GetCaps(&caps_) != DS_OK) caps_ = DSCAPS{};
}

bool TJEBDirectSoundDeviceFormatsEnumerator::IsSupported(Integer rate, Integer channels,
                                                         TJEBSampleFormat format) {
    if (DWORD(rate) < caps_.dwMinSecondarySampleRate || DWORD(rate) > caps_.dwMaxSecondarySampleRate)
        return false;
    const TWaveFormatExtensible wave = TWaveFormatExtensible::Create(format, channels, rate);
    const DSBUFFERDESC desc = SecondaryDescription(wave);
    ComPtr<IDirectSoundBuffer> trial;
    const HRESULT hr = directSound_->CreateSoundBuffer(&desc, trial.Out(), nullptr);
    DirectSoundLastProbeResult = hr;
    return hr == S_OK;
}

void SoundOutDirectSoundPopulate(TJEBDeviceList& list) {
    struct Context {
        TJEBDeviceList* list;
        Integer added = 0;
    } context{&list};
    DirectSoundEnumerateW(
        [](TGUID* guid, LPCWSTR description, LPCWSTR, void* arg) -> BOOL {
            auto* c = static_cast<Context*>(arg);
            if (!guid) return 1; // the primary driver
            c->list->Add(TJEBDevicePtr(
                rtl::New<TJEBDirectSoundDevice>(u"DirectSound: " + UnicodeString(description), *guid)));
            ++c->added;
            return 1;
        },
        &context);
    // The default entry goes in after the others, and only if at least one device was enumerated.
    if (context.added > 0)
        list.Add(TJEBDevicePtr(rtl::New<TJEBDirectSoundDevice>(
            u"DirectSound: " + UnicodeString(SoundOutDefaultDeviceName), DSDEVID_DefaultPlayback)));
}

ZOLV_CLASS_IMPL(TJEBDirectSoundDevice)

namespace {
const bool directSoundRegistered = [] {
    SoundOutDeviceManager()->RegisterMethod(&SoundOutDirectSoundPopulate);
    return true;
}();
} // namespace
