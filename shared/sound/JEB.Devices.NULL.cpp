#include "shared/sound/JEB.Devices.NULL.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>
#include <mutex>

ZOLV_CLASS_IMPL(TJEBNullDevice)

namespace {
// The monotonic clock itself: the tick count may be a test's fake timer clock, and playback
// must go on in real time.
UInt64 MonotonicNowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return UInt64(ts.tv_sec) * 1000 + UInt64(ts.tv_nsec) / 1000000;
}
std::atomic<TJEBNullDevice::TClock> gNullDeviceClock{&MonotonicNowMs};

UInt64 NowMs() {
    return gNullDeviceClock.load(std::memory_order_relaxed)();
}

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
    return TJEBDevice::DoOpen();
}

void TJEBNullDevice::DoClose() {
    TJEBDevice::DoClose();
    FreeBuffer();
}

void TJEBNullDevice::DoUpdateBuffers() {
    if (buffer_ == nullptr) return;
    const UInt64 now = NowMs();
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
