#include "shared/sound/JEB.Devices.NULL.h"

#include <chrono>
#include <cmath>

ZOLV_CLASS_IMPL(TJEBNullDevice)

namespace {
// The monotonic clock itself: the tick count may be a test's fake timer clock, and playback
// must go on in real time.
DWORD NowMs() {
    return DWORD(std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now().time_since_epoch())
                     .count());
}
} // namespace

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
