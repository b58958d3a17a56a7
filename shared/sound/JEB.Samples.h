#pragma once
// A block of interleaved 32-bit float frames, the unit of exchange between pipeline stages, and
// two small float-array helpers. A block is not thread-safe: callers hold whatever lock guards it.
//
// The allocation is one and a half times the capacity: readers take frames from the front by
// moving a pointer, and only when that pointer has advanced by half the capacity are the
// remaining frames moved back to the start. So removal never copies more than once per half
// block and writing capacity frames behind the pointer always stays inside the allocation.

#include "platform/rtl/System.h"

class TJEBBuffer;

class TJEBSamples {
public:
    explicit TJEBSamples(Integer channels, Integer capacity = 4096);
    ~TJEBSamples();
    TJEBSamples(const TJEBSamples&) = delete;
    TJEBSamples& operator=(const TJEBSamples&) = delete;

    Integer Channels() const { return channels_; }
    Integer FrameSize() const { return frameSize_; }
    Integer Capacity() const { return capacity_; }
    Integer Count() const { return count_; }
    // The first filled frame; the free room starts at Items() + Count() * Channels().
    float* Items() const { return items_; }
    float* FreeRoom() const { return items_ + Integer(count_ * channels_); }
    Integer Consumed() const { return consumed_; }
    // Writers that filled the free room directly add what they wrote.
    void AddCount(Integer frames) { count_ += frames; }

    // "TJEBSamples.Assign" when channels or capacities differ.
    void Assign(const TJEBSamples& source);
    // count := 0; with zero the capacity area is cleared.
    void Flush(bool zero);
    // Moves whole frames from the front of a byte buffer (bytes removed from it).
    void LoadFrom(TJEBBuffer& buffer);
    // Moves frames from the front of another block; "TJEBSamples.LoadFrom" when channels differ.
    void LoadFrom(TJEBSamples& other);
    // Copies min(frames, free room) frames; frames returns the number copied.
    void LoadFrom(const void* data, Integer& frames);
    void Remove(Integer frames);
    // Multiplies frames first..count-1; a factor equal to 1 changes nothing.
    void Scale(Integer firstFrame, float factor);

    Integer GetUnused() const { return capacity_ - count_; }
    Integer GetUsedInBytes() const { return count_ * frameSize_; }

private:
    Integer channels_;
    Integer frameSize_;
    Integer capacity_;
    Integer count_ = 0;
    float* items_ = nullptr;
    float* base_ = nullptr;
    Integer consumed_ = 0;
    Integer reserve_;
};

// The largest absolute value among count floats from start.
float jebGetMaxAmplitude(const float* samples, Integer count, Integer start = 0);
// Multiplies count floats by the factor unless it equals 1.
void jebScale(float* samples, Integer count, float factor);
