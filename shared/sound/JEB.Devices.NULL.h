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

// Which of the device thread's turns need not read the clock. A turn where no block is due
// costs little but the clock's reading (cold after every sleep); the processor's cycle counter,
// calibrated against the clock at the turns that read it, tells without a memory access that
// the next block is not due yet. The clock still decides every pull: the gate only lets turns
// that are well short of it go without a reading, at most as many as a due time that far off
// can hold of turns that each sleep at least their turn length, and a counter that strays from
// the clock by more than the margin is calibrated afresh before it gates again.
class TJEBNullDeviceClockGate {
public:
    static constexpr UInt64 MarginNs = 1000000;
    static constexpr UInt64 CalibrationNs = 100000000;

    // Before this turn's clock reading: true when the clock need not be read (ticks: the
    // cycle counter now).
    bool Skip(UInt64 ticks);
    // After a turn read the clock: its cycle count and clock time, when the next block is due
    // and the shortest a turn takes.
    void Read(UInt64 ticks, UInt64 nowNs, UInt64 dueNs, UInt64 turnNs);
    void Reset() { *this = {}; }

private:
    UInt64 anchorTicks_ = 0, anchorNs_ = 0;
    double ticksPerNs_ = 0;
    UInt64 until_ = 0;      // no reading before this count
    Integer turnsLeft_ = 0; // turns that may go without one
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
    // The blocks due by the clock time now (ms), pulled.
    void Pull(UInt64 now);

    Byte* buffer_ = nullptr;
    Integer bufferLength_ = 0;
    // The clock time up to which blocks have been pulled: it moves by whole blocks, so that
    // late turns are made up for and playback keeps real time.
    UInt64 fedUntil_ = 0;
    UInt64 blockMs_ = 50;
    TJEBNullDeviceClockGate gate_;
};

// Adds the null device to a list (the kind's populate procedure).
void SoundOutNullDevicePopulate(TJEBDeviceList& list);
