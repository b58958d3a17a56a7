/*
 * Keeps float frames as a sliding window: loads append behind the filled frames and Remove
 * advances the front. items_, count_ and consumed_ must change together, consumed_ being the
 * distance in frames from base_ to items_. The loads that move data copy first and then remove the
 * same number of frames from their source, so a full block leaves the rest there.
 */
#include "shared/sound/JEB.Samples.h"

#include "shared/sound/JEB.Buffer.h"
#include "shared/sound/JEB.Types.h"

#include <algorithm>
#include <cstring>

// A capacity of zero or less gives a block without memory, since SoundOutBufferAlloc returns null
// for it.
TJEBSamples::TJEBSamples(Integer channels, Integer capacity)
    : channels_(std::clamp(channels, 1, 8)), frameSize_(channels_ * 4), capacity_(std::max(capacity, 0)),
      reserve_(capacity_ / 2) {
    base_ = static_cast<float*>(SoundOutBufferAlloc((capacity_ + reserve_) * frameSize_));
    items_ = base_;
}

TJEBSamples::~TJEBSamples() {
    SoundOutBufferFree((capacity_ + reserve_) * frameSize_, base_);
}

void TJEBSamples::Assign(const TJEBSamples& source) {
    if (source.channels_ != channels_ || source.capacity_ != capacity_)
        throw EZOLVOutSystemException(u"TJEBSamples.Assign");
    if (source.count_ > 0)
        std::memmove(items_, source.items_, std::size_t(source.count_) * std::size_t(frameSize_));
    count_ = source.count_;
}

void TJEBSamples::Flush(bool zero) {
    count_ = 0;
    if (zero && items_) std::memset(items_, 0, std::size_t(capacity_) * std::size_t(frameSize_));
}

void TJEBSamples::LoadFrom(TJEBBuffer& buffer) {
    const Integer bytes = std::min(GetUnused() * frameSize_, buffer.Used());
    // The division drops a partial frame, whose bytes stay in the buffer: 10 bytes with 8-byte
    // frames load one frame and leave 2.
    const Integer frames = bytes / frameSize_;
    if (frames <= 0) return;
    std::memcpy(FreeRoom(), buffer.Data(), std::size_t(frames) * std::size_t(frameSize_));
    count_ += frames;
    buffer.Remove(frames * frameSize_);
}

void TJEBSamples::LoadFrom(TJEBSamples& other) {
    if (other.channels_ != channels_) throw EZOLVOutSystemException(u"TJEBSamples.LoadFrom");
    const Integer frames = std::min(GetUnused(), other.count_);
    if (frames <= 0) return;
    std::memcpy(FreeRoom(), other.items_, std::size_t(frames) * std::size_t(frameSize_));
    count_ += frames;
    other.Remove(frames);
}

void TJEBSamples::LoadFrom(const void* data, Integer& frames) {
    frames = std::max(0, std::min(frames, GetUnused()));
    if (frames > 0) std::memcpy(FreeRoom(), data, std::size_t(frames) * std::size_t(frameSize_));
    count_ += frames;
}

void TJEBSamples::Remove(Integer frames) {
    frames = std::min(frames, count_);
    if (frames <= 0) return;
    count_ -= frames;
    // An emptied block keeps its pointer: consumed_ is still below reserve_, so a full capacity
    // fits behind it.
    if (count_ == 0) return;
    consumed_ += frames;
    if (consumed_ < reserve_) {
        items_ += frames * channels_;
    } else {
        // With capacity 4096 reserve_ is 2048: of three removals of 1000 frames the first two move
        // the pointer, the third reaches 3000 and copies. The ranges may overlap, hence memmove.
        std::memmove(base_, items_ + frames * channels_, std::size_t(count_) * std::size_t(frameSize_));
        items_ = base_;
        consumed_ = 0;
    }
}

void TJEBSamples::Scale(Integer firstFrame, float factor) {
    if (firstFrame < 0) firstFrame = 0;
    if (firstFrame >= count_) return;
    jebScale(items_ + firstFrame * channels_, (count_ - firstFrame) * channels_, factor);
}

float jebGetMaxAmplitude(const float* samples, Integer count, Integer start) {
    float m = 0;
    for (Integer i = start; i < start + count; ++i)
        m = std::max(m, std::fabs(samples[i]));
    return m;
}

void jebScale(float* samples, Integer count, float factor) {
    if (jebSameValue(factor, 1.0f)) return;
    for (Integer i = 0; i < count; ++i)
        samples[i] *= factor;
}
