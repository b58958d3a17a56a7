#pragma once
// The DirectSound output: one looping secondary buffer of 200 ms that the feeding thread refills
// right up to the play cursor. Devices come from DirectSound's enumeration ("DirectSound: " and
// the driver's description) plus the system default ("DirectSound: Windows Default").
//
// Threading story: as TJEBDevice. DoUpdateBuffers runs on the feeding thread under the device
// lock; DoOpen, DoPlay, DoPause and DoClose on the owner's thread under the same lock, so the
// buffer objects and the write position are only touched with the lock held.

#include "platform/dsound/DSound.h"
#include "shared/sound/JEB.Devices.h"

class TJEBDirectSoundDevice : public TJEBDevice {
    ZOLV_CLASS(TJEBDirectSoundDevice, TJEBDevice)
public:
    // guid: the enumerated device; DSDEVID_DefaultPlayback for the default device.
    TJEBDirectSoundDevice(const UnicodeString& name, const TGUID& guid);
    ~TJEBDirectSoundDevice() override;

    const TGUID& Guid() const { return guid_; }

protected:
    std::unique_ptr<TJEBDeviceFormatsEnumerator> DoCreateFormatsEnumerator() override;
    TJEBDeviceAttributes DoGetAttributes() override { return {}; }
    Integer DoGetBuffersLength() override { return Integer(bufferLength_); }
    bool DoOpen() override;
    void DoClose() override;
    void DoPause() override;
    void DoPlay() override;
    void DoUpdateBuffers() override;

private:
    bool Check(HRESULT result, const char16_t* step);
    void Fill(DWORD offset, DWORD bytes);
    void ReleaseBuffers();

    TGUID guid_;
    ComPtr<IDirectSound> directSound_;
    ComPtr<IDirectSoundBuffer> primary_;
    ComPtr<IDirectSoundBuffer> secondary_;
    DWORD bufferLength_ = 0;
    DWORD writePosition_ = 0;
};

// Probes a device with trial secondary buffers within its rate range.
class TJEBDirectSoundDeviceFormatsEnumerator : public TJEBDeviceFormatsEnumerator {
public:
    TJEBDirectSoundDeviceFormatsEnumerator(ComPtr<IDirectSound> directSound, TJEBDevice* device);
    bool IsSupported(Integer rate, Integer channels, TJEBSampleFormat format) override;

private:
    ComPtr<IDirectSound> directSound_;
    DSCAPS caps_{};
    TJEBDevice* device_;
};

// The result of the last trial buffer (a diagnostic).
extern std::atomic<HRESULT> DirectSoundLastProbeResult;

// The kind's populate procedure.
void SoundOutDirectSoundPopulate(TJEBDeviceList& list);
