#pragma once
// Building blocks of the pipeline stages: the circular frame buffer between a writer and a
// reader thread, the error log of one load attempt and the volume object that performs every
// fade in the engine.
//
// Threading story:
// - TJEBCircularByteBuffer: every operation takes the buffer's own lock (innermost in the
//   engine's lock order) and only for its own bookkeeping, so one writer and one reader on
//   different threads each work on the region they claimed between Begin... and End....
// - TJEBVolume: one thread advances a volume (the mixing thread); others only read value and
//   flags, which are relaxed atomics so those reads are well defined.
// - TJEBErrorLog: one thread at a time.

#include "runtime/foundation/VUX.Threading.h"
#include "shared/sound/JEB.Types.h"

#include <atomic>

class TJEBCircularByteBuffer {
public:
    TJEBCircularByteBuffer(Integer capacityFrames, Integer channels);
    virtual ~TJEBCircularByteBuffer();
    TJEBCircularByteBuffer(const TJEBCircularByteBuffer&) = delete;
    TJEBCircularByteBuffer& operator=(const TJEBCircularByteBuffer&) = delete;

    Integer FrameSize() const { return frameSize_; }
    Integer Size() const { return size_; }
    Integer MaximumWrite() const { return maximumWrite_; }

    // The contiguous readable frames at the read position; true when there are any.
    bool BeginRead(float*& p, Integer& frames);
    void EndRead(Integer frames);
    // The contiguous writable frames at the write position, at most MaximumWrite.
    void BeginWrite(float*& p, Integer& frames);
    void EndWrite(Integer frames);
    Integer GetDataAmountInBytes();
    Integer GetDataAmount();
    void Flush();
    // Keeps the first min(frames, contiguous readable) frames, moved to the start; data behind a
    // wrap is dropped.
    void Compact(Integer frames);

    // For tests and diagnostics.
    Integer ReadPosition();
    Integer WritePosition();
    bool Wrapped();

private:
    Integer ReadableBytes() const { return wrapped_ ? size_ - read_ : write_ - read_; }
    Integer WritableBytes() const { return wrapped_ ? read_ - write_ : size_ - write_; }

    Integer frameSize_;
    Byte* memory_ = nullptr;
    Integer size_;
    TVUXCriticalSection lock_;
    Integer read_ = 0;
    Integer write_ = 0;
    Integer maximumWrite_;
    bool wrapped_ = false;
};

// The crossfading stream's buffer: the same, with a flag set after its first write (by the
// writer, read by the reader's thread).
class TJEBStreamSamples : public TJEBCircularByteBuffer {
public:
    using TJEBCircularByteBuffer::TJEBCircularByteBuffer;
    std::atomic<bool> FilledOnce{false};
};

class TJEBErrorLog {
public:
    void Reset();
    bool GetEmpty() const { return code_ == 0 && strings_[1].empty(); }
    void SetInfo(Integer code, const UnicodeString& message, const UnicodeString& details = {});
    Integer Code() const { return code_; }
    const UnicodeString& GetFileName() const { return strings_[0]; }
    void SetFileName(const UnicodeString& name) { strings_[0] = name; }
    // 0 file name, 1 message, 2 details.
    UnicodeString GetString(Integer index) const;
    void SetString(Integer index, const UnicodeString& text);
    // "File: ", "Code: -1 (FFFFFFFF)", "Message: " lines (CR LF each, only when filled), then a
    // rule of 25 "-" and the details.
    UnicodeString MakeReport() const;

private:
    Integer code_ = 0;
    UnicodeString strings_[3];
};

class TJEBVolume {
public:
    explicit TJEBVolume(float value = 1.0f) { SetValue(value); }

    float Value() const { return value_.load(std::memory_order_relaxed); }
    float Target() const { return target_; }
    float Step() const { return step_; }
    Integer Delay() const { return delay_; }
    bool Fading() const { return fading_.load(std::memory_order_relaxed); }
    bool NotUnity() const { return notUnity_.load(std::memory_order_relaxed); }
    bool Silent() const { return silent_.load(std::memory_order_relaxed); }

    void SetValue(float value);
    // Ramps linearly to target over length frames, keeping the current gain for the first delay.
    void Fade(float target, Integer length, Integer delay);
    void Fade(float target, double durationSeconds, Integer sampleRate, double delaySeconds);
    // One frame of a running fade: the gain of a frame is the value before its advance.
    void FadingCalculateNextValue();

private:
    Integer delay_ = 0;
    float step_ = 0;
    std::atomic<bool> fading_{false};
    Byte direction_ = 0; // 0 rising, 1 falling
    float target_ = 0;
    std::atomic<float> value_{1};
    std::atomic<bool> notUnity_{false};
    std::atomic<bool> silent_{false};
};
