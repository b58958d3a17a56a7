/*
 * Keeps the state behind three building blocks of the audio path. The ring buffer tracks a read
 * and a write position in bytes, plus a flag saying the writer has started the next lap; a caller
 * claims a region with a Begin call, works on it outside the lock and commits it with the matching
 * End call. The error log gathers a code and texts and renders them as a report. The volume holds
 * a gain with flags derived from it: Fade sets up a ramp, and FadingCalculateNextValue advances it
 * until SetValue lands on the target.
 */
#include "shared/sound/JEB.Classes.h"

#include "platform/rtl/MathRoutines.h"
#include "platform/rtl/NumberConv.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Samples take 4 bytes each, so 1000 stereo frames give a frame size of 8, a size of 8000 and a
// write limit of 250 frames, a quarter of the capacity.
TJEBCircularByteBuffer::TJEBCircularByteBuffer(Integer capacityFrames, Integer channels)
    : frameSize_(std::max(channels, 1) * 4), size_(std::max(capacityFrames, 0) * frameSize_),
      maximumWrite_(Integer(Round(double(std::max(capacityFrames, 0)) / 4))) {
    memory_ = static_cast<Byte*>(SoundOutBufferAlloc(size_));
}

TJEBCircularByteBuffer::~TJEBCircularByteBuffer() {
    SoundOutBufferFree(size_, memory_);
}

bool TJEBCircularByteBuffer::BeginRead(float*& p, Integer& frames) {
    TVUXLockGuard guard(lock_);
    // After a wrap this covers only the stretch up to the end of memory; the frames at the start
    // become readable once EndRead has brought read_ back to 0.
    frames = ReadableBytes() / frameSize_;
    p = reinterpret_cast<float*>(memory_ + read_);
    return frames > 0;
}

void TJEBCircularByteBuffer::EndRead(Integer frames) {
    TVUXLockGuard guard(lock_);
    // Never past what was readable, so a caller's mistake cannot tear the positions apart.
    read_ += std::clamp(frames * frameSize_, 0, ReadableBytes());
    if (read_ >= size_) {
        read_ = 0;
        wrapped_ = false;
    }
}

void TJEBCircularByteBuffer::BeginWrite(float*& p, Integer& frames) {
    TVUXLockGuard guard(lock_);
    frames = std::min(WritableBytes() / frameSize_, maximumWrite_);
    p = reinterpret_cast<float*>(memory_ + write_);
}

void TJEBCircularByteBuffer::EndWrite(Integer frames) {
    TVUXLockGuard guard(lock_);
    write_ += std::clamp(frames * frameSize_, 0, WritableBytes());
    // With a size of 0 the position is at the end from the outset, so without the second test an
    // empty buffer would count as wrapped.
    if (write_ >= size_ && size_ > 0) {
        write_ = 0;
        wrapped_ = true;
    }
}

Integer TJEBCircularByteBuffer::GetDataAmountInBytes() {
    TVUXLockGuard guard(lock_);
    // With size 800, read 600 and write 200 after a wrap, 200 + 800 - 600 = 400 bytes are held.
    return wrapped_ ? write_ + size_ - read_ : write_ - read_;
}

Integer TJEBCircularByteBuffer::GetDataAmount() {
    return GetDataAmountInBytes() / frameSize_;
}

void TJEBCircularByteBuffer::Flush() {
    TVUXLockGuard guard(lock_);
    read_ = write_ = 0;
    wrapped_ = false;
}

void TJEBCircularByteBuffer::Compact(Integer frames) {
    TVUXLockGuard guard(lock_);
    const Integer c = std::clamp(frames * frameSize_, 0, ReadableBytes());
    // Source and destination may overlap, which memmove allows and memcpy does not.
    if (c > 0 && read_ > 0) std::memmove(memory_, memory_ + read_, std::size_t(c));
    read_ = 0;
    write_ = c;
    wrapped_ = false;
}

Integer TJEBCircularByteBuffer::ReadPosition() {
    TVUXLockGuard guard(lock_);
    return read_;
}

Integer TJEBCircularByteBuffer::WritePosition() {
    TVUXLockGuard guard(lock_);
    return write_;
}

bool TJEBCircularByteBuffer::Wrapped() {
    TVUXLockGuard guard(lock_);
    return wrapped_;
}

void TJEBErrorLog::Reset() {
    code_ = 0;
    for (auto& s : strings_)
        s.clear();
}

void TJEBErrorLog::SetInfo(Integer code, const UnicodeString& message, const UnicodeString& details) {
    strings_[2] = details;
    code_ = code;
    strings_[1] = message;
}

UnicodeString TJEBErrorLog::GetString(Integer index) const {
    return index >= 0 && index < 3 ? strings_[index] : UnicodeString();
}

void TJEBErrorLog::SetString(Integer index, const UnicodeString& text) {
    if (index >= 0 && index < 3) strings_[index] = text;
}

UnicodeString TJEBErrorLog::MakeReport() const {
    UnicodeString r;
    if (!strings_[0].empty()) r += u"File: " + strings_[0] + u"\r\n";
    if (code_ != 0) r += u"Code: " + IntToStr(code_) + u" (" + IntToHex(code_, 8) + u")\r\n";
    if (!strings_[1].empty()) r += u"Message: " + strings_[1] + u"\r\n";
    if (!strings_[2].empty()) r += UnicodeString(25, u'-') + u"\r\n" + strings_[2];
    return r;
}

void TJEBVolume::SetValue(float value) {
    value_.store(value, std::memory_order_relaxed);
    notUnity_.store(!jebSameValue(value, 1.0f), std::memory_order_relaxed);
    silent_.store(jebIsZero(value), std::memory_order_relaxed);
    fading_.store(false, std::memory_order_relaxed);
}

void TJEBVolume::Fade(float target, Integer length, Integer delay) {
    target = CheckVolumeValue(target);
    const float value = Value();
    if (length < 1 || jebSameValue(target, value)) {
        SetValue(target);
        return;
    }
    target_ = target;
    delay_ = std::min(length, std::max(delay, 0));
    direction_ = target < value ? 1 : 0;
    // Going from 1 to 0 over 100 frames with a delay of 20 gives 80 moving frames and a step of
    // -0.0125. When the delay fills the whole length, the divisor 1 turns the ramp into a single
    // jump.
    step_ = (target - value) / float(std::max(length - delay_, 1));
    fading_.store(true, std::memory_order_relaxed);
    notUnity_.store(true, std::memory_order_relaxed);
    // A ramp starting at silence must not keep reporting silence while the gain moves; SetValue
    // derives both flags afresh at the end.
    silent_.store(false, std::memory_order_relaxed);
}

void TJEBVolume::Fade(float target, double durationSeconds, Integer sampleRate, double delaySeconds) {
    const auto frames = [&](double seconds) {
        const double v = std::trunc(double(sampleRate) * seconds);
        if (std::isnan(v)) return Integer(0);
        // Converting a double outside the Integer range is undefined, so long times saturate
        // first.
        return v > 2147483647.0    ? Integer(2147483647)
               : v < -2147483648.0 ? Integer(-2147483647 - 1)
                                   : Integer(v);
    };
    Fade(target, frames(durationSeconds), frames(delaySeconds));
}

void TJEBVolume::FadingCalculateNextValue() {
    if (!Fading()) return;
    if (delay_ > 0) {
        --delay_;
        return;
    }
    const float value = Value() + step_;
    value_.store(value, std::memory_order_relaxed);
    // Landing through SetValue removes the rounding error of the summed steps and clears the
    // fading flag.
    if ((direction_ == 0 && value >= target_) || (direction_ == 1 && value <= target_)) SetValue(target_);
}
