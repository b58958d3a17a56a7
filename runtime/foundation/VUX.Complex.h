#pragma once
// Single-precision complex numbers and in-place fast Fourier transforms: a radix-2 transform for
// power-of-two sizes and a transform of any length on top of it (chirp-z / Bluestein).
//
// Threading: the bit-reversal and twiddle tables are computed once per size into a process-wide
// cache guarded by a lock (taken only while a transform is initialized); a transform object is
// used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <memory>

using TComplexArgument = float;

struct TComplex {
    TComplexArgument Re;
    TComplexArgument Im;

    // An uninitialised block of count complex numbers.
    static std::unique_ptr<TComplex[]> AllocArray(std::size_t count);
};
using PComplex = TComplex*;
using PComplexArray = TComplex*;

enum TFFTSize { fs4, fs8, fs16, fs32, fs64, fs128, fs256, fs512, fs1024, fs2048, fs4096, fs8192, fs16384 };

inline constexpr std::int32_t FFTSizeToInteger[] = {4,   8,    16,   32,   64,   128,  256,
                                                    512, 1024, 2048, 4096, 8192, 16384};
inline constexpr std::int32_t FFTSizePowerOfTwo[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};

// One stage table per stage s (2^s entries).
struct TFFTTablesMap {
    const TComplex* Stage[16];
};
using PFFTTablesMap = const TFFTTablesMap*;

class TFastFourierTransform {
public:
    explicit TFastFourierTransform(TFFTSize size);
    virtual ~TFastFourierTransform();

    TComplex* Buffer() const { return buffer_.get(); }
    std::int32_t BufferLength() const { return bufferLength_; }
    std::int32_t Length() const { return n_; }
    std::int32_t Order() const { return order_; }

    // Zeroes Buffer.
    void Flush();
    // Transforms Buffer in place: false sums with e^(+2πi·jk/N), true with e^(-2πi·jk/N) and
    // scales by 1/N, so Transform(false) then Transform(true) gives the input back.
    virtual void Transform(bool flag);
    // The unscaled radix-2 transform of an array of Length() entries.
    void TransformStep(TComplex* a, bool flag) const;
    // For convolutions, Transform(flag) without the reordering: ToBitReversed leaves the
    // spectrum of Buffer in bit-reversed order, FromBitReversed takes a spectrum in that order
    // back to natural order (scaled like Transform). Spectra multiplied entry by entry need no
    // order, so a forward and an inverse transform save both reorderings.
    void TransformToBitReversed(bool flag);
    void TransformFromBitReversed(bool flag);
    // TransformFromBitReversed without the 1/N of the inverse, for a caller that has folded it
    // into its spectra (a power of two: the result is the same).
    void TransformFromBitReversedUnscaled(bool flag);

protected:
    TFastFourierTransform() = default;
    // An order above 15 raises "Buffer length too long".
    virtual void Initialize(std::int32_t order, std::int32_t bufferLength);

private:
    void BitReverse(TComplex* a) const;
    void StagesInTime(TComplex* a, bool flag) const;
    void StagesInFrequency(TComplex* a, bool flag) const;
    void Scale();

    std::unique_ptr<TComplex[]> buffer_;
    std::int32_t bufferLength_ = 0;
    std::int32_t n_ = 0;
    std::int32_t order_ = 0;
    const std::int32_t* swaps_ = nullptr; // index pairs the bit reversal swaps
    std::int32_t swapCount_ = 0;
    PFFTTablesMap tables_ = nullptr;       // e^(+iπk/h): the unscaled direction
    PFFTTablesMap scaledTables_ = nullptr; // e^(-iπk/h): the scaled direction
};

// a[i] := a[i] · b[i] for i < count (the product of two spectra).
void ComplexMultiply(TComplex* a, const TComplex* b, std::int32_t count);

// A transform of any length n up to 16384: Transform(false) gives Σ x[j]·e^(-2πi·jk/n), and
// Transform(true) its inverse (1/n)·Σ X[j]·e^(+2πi·jk/n) — the opposite sign convention to the
// radix-2 class.
class TFastFourierTransformUniversal : public TFastFourierTransform {
public:
    explicit TFastFourierTransformUniversal(std::int32_t n);
    ~TFastFourierTransformUniversal() override;

    void Transform(bool flag) override;

protected:
    void Initialize(std::int32_t order, std::int32_t bufferLength) override;

private:
    float scale_[2] = {0, 0};
    std::unique_ptr<TComplex[]> chirp_[2];
    std::unique_ptr<TComplex[]> filter_[2];
    std::unique_ptr<TComplex[]> work_;
    std::int32_t outputOffset_ = 0;
};
