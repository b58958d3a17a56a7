#include "shared/sound/JEB.Devices.NULL.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>

ZOLV_CLASS_IMPL(TJEBNullDevice)

namespace {
// The monotonic clock itself: the tick count may be a test's fake timer clock, and playback
// must go on in real time.
DWORD NowMs() {
    return DWORD(std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now().time_since_epoch())
                     .count());
}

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
    lastFeedTime_ = NowMs() - 50;
    return TJEBDevice::DoOpen();
}

void TJEBNullDevice::DoClose() {
    TJEBDevice::DoClose();
    FreeBuffer();
}

void TJEBNullDevice::DoUpdateBuffers() {
    if (buffer_ == nullptr) return;
    const DWORD now = NowMs();
    if (now - lastFeedTime_ <= 49) return;
    lastFeedTime_ = now;
    GetData(buffer_, bufferLength_);
    if (gNullDeviceMonitored.load()) {
        std::lock_guard<std::mutex> hold(NullDeviceMonitorLock());
        if (gNullDeviceMonitor) gNullDeviceMonitor->DataPlayed(format_, buffer_, bufferLength_);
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
