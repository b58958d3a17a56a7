#include "shared/sound/JEB.Devices.NULL.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>
#include <mutex>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

ZOLV_CLASS_IMPL(TJEBNullDevice)

namespace {
UInt64 MonotonicNowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return UInt64(ts.tv_sec) * 1000000000 + UInt64(ts.tv_nsec);
}
// The monotonic clock itself: the tick count may be a test's fake timer clock, and playback
// must go on in real time.
UInt64 MonotonicNowMs() {
    return MonotonicNowNs() / 1000000;
}
std::atomic<TJEBNullDevice::TClock> gNullDeviceClock{&MonotonicNowMs};

UInt64 NowMs() {
    return gNullDeviceClock.load(std::memory_order_relaxed)();
}

// The processor's cycle counter, 0 where there is none to read cheaply.
UInt64 CycleCount() {
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    return 0;
#endif
}

// The shortest turn of the device thread: its wait for data sleeps this long.
constexpr UInt64 TurnNs = 5000000;

// Further behind than this (a machine that stalled) the device starts afresh instead of pulling
// the missed blocks in a burst.
constexpr UInt64 MaxCatchUpBlocks = 4;

// Taken by the feeding thread only while a monitor is set, so an unmonitored device pays an
// atomic load per block.
std::mutex& NullDeviceMonitorLock() {
    static std::mutex lock;
    return lock;
}
TJEBNullDeviceMonitor* gNullDeviceMonitor = nullptr; // under NullDeviceMonitorLock
std::atomic<bool> gNullDeviceMonitored{false};
} // namespace

void TJEBNullDevice::SetMonitor(TJEBNullDeviceMonitor* monitor) {
    std::lock_guard<std::mutex> hold(NullDeviceMonitorLock());
    gNullDeviceMonitor = monitor;
    gNullDeviceMonitored.store(monitor != nullptr);
}

void TJEBNullDevice::SetClock(TClock clock) {
    gNullDeviceClock.store(clock ? clock : &MonotonicNowMs);
}

bool TJEBNullDeviceClockGate::Skip(UInt64 ticks) {
    if (ticks == 0 || ticks >= until_ || turnsLeft_ <= 0) return false;
    --turnsLeft_;
    return true;
}

void TJEBNullDeviceClockGate::Read(UInt64 ticks, UInt64 nowNs, UInt64 dueNs, UInt64 turnNs) {
    until_ = 0;
    turnsLeft_ = 0;
    if (ticks == 0) return;
    // A counter that went back or strays from the clock (another processor's, a changed
    // rate) starts a new calibration.
    if (anchorTicks_ == 0 || ticks < anchorTicks_ || nowNs < anchorNs_) {
        anchorTicks_ = ticks, anchorNs_ = nowNs, ticksPerNs_ = 0;
        return;
    }
    if (ticksPerNs_ > 0) {
        const double predicted = double(anchorNs_) + double(ticks - anchorTicks_) / ticksPerNs_;
        if (std::fabs(predicted - double(nowNs)) > double(MarginNs) / 2) {
            anchorTicks_ = ticks, anchorNs_ = nowNs, ticksPerNs_ = 0;
            return;
        }
    }
    const UInt64 span = nowNs - anchorNs_;
    if (span < CalibrationNs) return;
    ticksPerNs_ = double(ticks - anchorTicks_) / double(span);
    if (!(ticksPerNs_ > 0) || dueNs <= nowNs + MarginNs) return;
    const UInt64 ahead = dueNs - nowNs - MarginNs;
    until_ = ticks + UInt64(double(ahead) * ticksPerNs_);
    // Each turn sleeps at least turnNs: after this many the due time has passed for sure.
    turnsLeft_ = turnNs > 0 ? Integer(std::min<UInt64>(ahead / turnNs, 1000)) : 0;
}

TJEBNullDevice::TJEBNullDevice() : TJEBDevice(DeviceName) {}

TJEBNullDevice::~TJEBNullDevice() {
    FreeBuffer();
}

std::unique_ptr<TJEBDeviceFormatsEnumerator> TJEBNullDevice::DoCreateFormatsEnumerator() {
    return std::make_unique<TJEBDeviceSingleFormatEnumerator>(TJEBStreamFormat::Create(sf32Float, 2, 44100));
}

bool TJEBNullDevice::DoOpen() {
    FreeBuffer();
    const double bytesPerSecond = double(format_.FrameSize) * format_.SampleRate;
    bufferLength_ = Integer(std::lround(bytesPerSecond * 0.05));
    format_.AlignBufferSize(bufferLength_);
    buffer_ = static_cast<Byte*>(SoundOutBufferAlloc(bufferLength_));
    blockMs_ = UInt64(std::max<Int64>(1, std::llround(bufferLength_ * 1000.0 / bytesPerSecond)));
    // The first turn pulls at once.
    fedUntil_ = NowMs() - blockMs_;
    gate_.Reset();
    return TJEBDevice::DoOpen();
}

void TJEBNullDevice::DoClose() {
    TJEBDevice::DoClose();
    FreeBuffer();
}

void TJEBNullDevice::DoUpdateBuffers() {
    if (buffer_ == nullptr) return;
    // A test's clock is read at every turn.
    const bool monotonic = gNullDeviceClock.load(std::memory_order_relaxed) == &MonotonicNowMs;
    const UInt64 ticks = monotonic ? CycleCount() : 0;
    if (gate_.Skip(ticks)) return;
    const UInt64 nowNs = monotonic ? MonotonicNowNs() : 0;
    const UInt64 now = monotonic ? nowNs / 1000000 : NowMs();
    Pull(now);
    if (monotonic) gate_.Read(ticks, nowNs, (fedUntil_ + blockMs_) * 1000000, TurnNs);
}

void TJEBNullDevice::Pull(UInt64 now) {
    if (now - fedUntil_ < blockMs_) return;
    if (now - fedUntil_ > MaxCatchUpBlocks * blockMs_) fedUntil_ = now - blockMs_;
    while (now - fedUntil_ >= blockMs_) {
        fedUntil_ += blockMs_;
        GetData(buffer_, bufferLength_);
        if (gNullDeviceMonitored.load()) {
            std::lock_guard<std::mutex> hold(NullDeviceMonitorLock());
            if (gNullDeviceMonitor) gNullDeviceMonitor->DataPlayed(format_, buffer_, bufferLength_);
        }
    }
}

void TJEBNullDevice::FreeBuffer() {
    if (buffer_ != nullptr) SoundOutBufferFree(bufferLength_, buffer_);
    bufferLength_ = 0;
}

void SoundOutNullDevicePopulate(TJEBDeviceList& list) {
    list.Add(TJEBDevicePtr(rtl::New<TJEBNullDevice>()));
}

namespace {
// The kind registers itself when the library loads.
const bool nullDeviceRegistered = [] {
    SoundOutDeviceManager()->RegisterMethod(&SoundOutNullDevicePopulate);
    return true;
}();
} // namespace
