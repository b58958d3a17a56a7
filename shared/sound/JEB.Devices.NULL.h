#pragma once
// The silent device "(no sound)": it pulls one 50 ms buffer from the mixer for every 50 ms of its
// clock and throws it away, so playback runs in real time (positions advance, tracks end) without
// sound. It is the device of the headless tests and the fallback when no sound device can open.
//
// Threading story: as TJEBDevice; the buffer belongs to the feeding thread while open. A monitor
// is called on the feeding thread under a lock that SetMonitor takes too.

#include "shared/sound/JEB.Devices.h"

// What the null device pulled, block by block, on its feeding thread: the samples the whole chain
// delivered, for checks of what reaches a device.
class TJEBNullDeviceMonitor {
public:
    virtual void DataPlayed(const TJEBStreamFormat& format, const void* data, Integer bytes) = 0;

protected:
    ~TJEBNullDeviceMonitor() = default;
};

class TJEBNullDevice : public TJEBDevice {
    ZOLV_CLASS(TJEBNullDevice, TJEBDevice)
public:
    static constexpr const char16_t* DeviceName = u"(no sound)";

    TJEBNullDevice();
    ~TJEBNullDevice() override;

    Integer BufferLength() const { return bufferLength_; }
    // Nil stops the monitoring; once this returns no call reaches the monitor set before.
    static void SetMonitor(TJEBNullDeviceMonitor* monitor);
    // The clock it paces itself by, in milliseconds (the monotonic clock unless a test sets
    // another; nil restores it). Set while no null device is open.
    using TClock = UInt64 (*)();
    static void SetClock(TClock clock);

protected:
    std::unique_ptr<TJEBDeviceFormatsEnumerator> DoCreateFormatsEnumerator() override;
    TJEBDeviceAttributes DoGetAttributes() override { return {sodaVirtual}; }
    Integer DoGetBuffersLength() override { return bufferLength_; }
    bool DoOpen() override;
    void DoClose() override;
    void DoUpdateBuffers() override;

private:
    void FreeBuffer();

    Byte* buffer_ = nullptr;
    Integer bufferLength_ = 0;
    // The clock time up to which blocks have been pulled: it moves by whole blocks, so that
    // late turns are made up for and playback keeps real time.
    UInt64 fedUntil_ = 0;
    UInt64 blockMs_ = 50;
};

// Adds the null device to a list (the kind's populate procedure).
void SoundOutNullDevicePopulate(TJEBDeviceList& list);
