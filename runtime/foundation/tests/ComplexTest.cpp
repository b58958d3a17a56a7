/*
 * These tests check the fast Fourier transforms against slower or independent references: a direct
 * summation, a directly computed circular convolution, and numpy. Random signals are loaded into a
 * transform's own buffer, transformed in place, and compared by relative error. The power-of-two
 * class and the any-length class use opposite signs for their forward direction, so each
 * comparison has to pick the matching sign and scale.
 */
#include "runtime/foundation/VUX.Complex.h"

#include "platform/rtl/SysUtils.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

namespace {

using cd = std::complex<double>;

// Sums x[j]·e^(sign·2πi·jk/n) directly for each k, which takes n² steps. That is about 17 million
// at 4096 points and 268 million at 16384, so the power-of-two tests stop using it above 4096.
std::vector<cd> Naive(const std::vector<cd>& x, int sign, double scale) {
    const std::size_t n = x.size();
    std::vector<cd> out(n);
    for (std::size_t k = 0; k < n; ++k) {
        cd sum = 0;
        for (std::size_t j = 0; j < n; ++j) {
            // Reduce j·k first so the reference keeps double precision at large n.
            const double a = sign * 2 * M_PI * double((j * k) % n) / double(n);
            sum += x[j] * cd(std::cos(a), std::sin(a));
        }
        out[k] = sum * scale;
    }
    return out;
}

// The values are drawn as float, so narrowing them in Load loses nothing. The fixed seed makes
// each run use the same signal.
std::vector<cd> RandomSignal(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1, 1);
    std::vector<cd> x(n);
    for (auto& v : x)
        v = cd(u(rng), u(rng));
    return x;
}

// Writes only as many entries as x has. The rest of a longer buffer keeps its old content.
void Load(TComplex* buf, const std::vector<cd>& x) {
    for (std::size_t i = 0; i < x.size(); ++i)
        buf[i] = {float(x[i].real()), float(x[i].imag())};
}

// Largest error relative to the largest reference value: the data are single precision.
double RelError(const TComplex* got, const std::vector<cd>& ref) {
    double err = 0, mag = 0;
    for (std::size_t i = 0; i < ref.size(); ++i) {
        err = std::max(err, std::abs(cd(got[i].Re, got[i].Im) - ref[i]));
        mag = std::max(mag, std::abs(ref[i]));
    }
    // When the reference is all zeros the division is by 1, so the result is then the absolute
    // error.
    return err / (mag > 0 ? mag : 1);
}

// Roughly 170 times the spacing of single-precision numbers near 1, which leaves room for rounding
// to add up over the steps.
constexpr double kSingleTolerance = 2e-5;

} // namespace

TEST(FastFourierTransform, ImpulseAndConstantFollowTheSignConvention) {
    TFastFourierTransform f(fs4);
    ASSERT_EQ(f.Length(), 4);
    TComplex* b = f.Buffer();
    // A single 1 at index 0 must spread to a 1 in each output. On the way back, the four ones add
    // up to 4 and the scale 1/4 returns 1.
    b[0] = {1, 0}, b[1] = b[2] = b[3] = {0, 0};
    f.Transform(false);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(b[i].Re, 1);
        EXPECT_NEAR(b[i].Im, 0, 1e-7);
    }
    f.Transform(true);
    EXPECT_FLOAT_EQ(b[0].Re, 1);
    for (int i = 1; i < 4; ++i)
        EXPECT_NEAR(b[i].Re, 0, 1e-7);

    TFastFourierTransform g(fs1024);
    for (int i = 0; i < 1024; ++i)
        g.Buffer()[i] = {1, 0};
    g.Transform(false);
    // The forward direction is not scaled, so 1024 ones add up to 1024 in the first entry and
    // cancel in the others.
    EXPECT_NEAR(g.Buffer()[0].Re, 1024, 1e-3);
    for (int i = 1; i < 1024; ++i)
        ASSERT_NEAR(std::abs(cd(g.Buffer()[i].Re, g.Buffer()[i].Im)), 0, 1e-3) << i;

    g.Flush();
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ(g.Buffer()[i].Re, 0);
}

TEST(FastFourierTransform, MatchesTheNaiveTransformForEveryPowerOfTwo) {
    for (int s = fs4; s <= fs16384; ++s) {
        TFastFourierTransform f(static_cast<TFFTSize>(s));
        const std::size_t n = std::size_t(f.Length());
        const auto x = RandomSignal(n, unsigned(s));
        Load(f.Buffer(), x);
        f.Transform(false); // e^(+2πi·jk/N), unscaled
        if (n <= 4096) {
            EXPECT_LT(RelError(f.Buffer(), Naive(x, +1, 1)), kSingleTolerance) << n;
        }
        f.Transform(true); // back, scaled by 1/N
        EXPECT_LT(RelError(f.Buffer(), x), kSingleTolerance) << n;
    }
}

// The convolution pair: the forward spectrum in bit-reversed order (both directions), the
// inverse from that order back to the signal, and a circular convolution through them.
TEST(FastFourierTransform, BitReversedSpectraForConvolution) {
    for (int s = fs4; s <= fs16384; ++s) {
        TFastFourierTransform f(static_cast<TFFTSize>(s));
        const std::size_t n = std::size_t(f.Length());
        const int order = FFTSizePowerOfTwo[s];
        // Mirrors the lowest bits of an index: with 3 bits, 1 (001) becomes 4 (100). Applying it
        // twice gives the index back, so the same function serves both directions.
        const auto reversed = [&](std::size_t i) {
            std::size_t r = 0;
            for (int b = 0; b < order; ++b)
                r |= ((i >> b) & 1) << (order - 1 - b);
            return r;
        };
        const auto x = RandomSignal(n, unsigned(s) + 100);
        for (bool inverse : {false, true}) {
            Load(f.Buffer(), x);
            f.TransformToBitReversed(inverse);
            std::vector<TComplex> natural(n);
            for (std::size_t i = 0; i < n; ++i)
                natural[reversed(i)] = f.Buffer()[i];
            if (n <= 4096) {
                const auto ref = Naive(x, inverse ? -1 : +1, inverse ? 1.0 / double(n) : 1.0);
                EXPECT_LT(RelError(natural.data(), ref), kSingleTolerance) << n << " " << inverse;
            }
            // The opposite direction undoes the first one. The 1/N scale belongs to the inverse
            // direction, so it is applied exactly once whichever of the two comes first.
            f.TransformFromBitReversed(!inverse);
            EXPECT_LT(RelError(f.Buffer(), x), kSingleTolerance) << n << " " << inverse;
        }
    }
    // x circularly convolved with a three-tap kernel.
    TFastFourierTransform signal(fs64), kernel(fs64);
    const auto x = RandomSignal(64, 9);
    const std::vector<cd> h = {cd(0.5, 0), cd(-0.25, 0), cd(0.125, 0)};
    Load(signal.Buffer(), x);
    // The kernel fills only 3 of the 64 entries, so the others must be zero beforehand.
    kernel.Flush();
    Load(kernel.Buffer(), h);
    signal.TransformToBitReversed(false);
    kernel.TransformToBitReversed(false);
    // Both spectra are in the same bit-reversed order, so matching entries can be multiplied
    // without sorting them first. The product replaces the signal's buffer.
    ComplexMultiply(signal.Buffer(), kernel.Buffer(), 64);
    signal.TransformFromBitReversed(true);
    std::vector<cd> ref(64);
    for (std::size_t i = 0; i < 64; ++i)
        for (std::size_t k = 0; k < h.size(); ++k)
            ref[(i + k) % 64] += x[i] * h[k];
    EXPECT_LT(RelError(signal.Buffer(), ref), kSingleTolerance);
}

TEST(FastFourierTransformUniversal, AnyLengthForwardAndInverse) {
    for (int n : {1, 2, 3, 5, 7, 12, 1000, 1023}) {
        TFastFourierTransformUniversal f(n);
        std::int32_t expectN = 1;
        // The internal length is the smallest power of two that is at least 2n: 5 needs 10 and
        // gets 16, and 1000 needs 2000 and gets 2048.
        while (expectN < 2 * n)
            expectN *= 2;
        EXPECT_EQ(f.Length(), expectN);
        const auto x = RandomSignal(std::size_t(n), unsigned(n));
        Load(f.Buffer(), x);
        f.Transform(false); // e^(-2πi·jk/n)
        EXPECT_LT(RelError(f.Buffer(), Naive(x, -1, 1)), 1e-4) << n;
        f.Transform(true); // (1/n)·Σ e^(+2πi·jk/n)
        EXPECT_LT(RelError(f.Buffer(), x), 1e-4) << n;
    }
    EXPECT_EQ(TFastFourierTransformUniversal(5).Length(), 16);
}

TEST(FastFourierTransformUniversal, LargestLengthKeepsItsPrecision) {
    const int n = 16384 - 3; // not a power of two
    TFastFourierTransformUniversal f(n);
    const auto x = RandomSignal(std::size_t(n), 7);
    Load(f.Buffer(), x);
    f.Transform(false);
    // Only the round trip is checked at this size, because the direct sum would take about 268
    // million steps.
    f.Transform(true);
    EXPECT_LT(RelError(f.Buffer(), x), 1e-4);
}

TEST(FastFourierTransform, OrdersBeyondTheTablesAreRefused) {
    try {
        // Doubling gives 32770, which needs 65536 points, one step beyond the 32768 that the
        // length 16381 uses.
        TFastFourierTransformUniversal f(16385);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"Buffer length too long");
    }
}

TEST(FastFourierTransform, AgreesWithNumpy) {
    ZOLV_REQUIRE_TOOL("python3");
    const auto dir = zolv::testing::MakeTempDir("fft");
    const auto x = RandomSignal(1000, 99);
    {
        // The inner block closes the file, so the data is fully written before Python reads it.
        std::ofstream in(dir / "in.txt");
        // Nine significant digits are enough to restore any float exactly.
        in.precision(9);
        for (auto& v : x)
            in << float(v.real()) << ' ' << float(v.imag()) << '\n';
    }
    const std::string script = "import numpy as np, sys\n"
                               "d = np.loadtxt(sys.argv[1])\n"
                               "x = d[:,0] + 1j*d[:,1]\n"
                               "for v in np.fft.fft(x): print(repr(v.real), repr(v.imag))\n"
                               "for v in np.fft.fft(x[:512]): print(repr(v.real), repr(v.imag))\n";
    std::string out;
    ASSERT_EQ(zolv::testing::RunTool({"/usr/bin/python3", "-c", script, (dir / "in.txt").string()}, &out), 0);
    std::istringstream ss(out);
    std::vector<cd> ref;
    double re, im;
    while (ss >> re >> im)
        ref.emplace_back(re, im);
    // Reading stops at the first value that does not parse, so the count is checked before the
    // results are cut into two parts.
    ASSERT_EQ(ref.size(), 1000u + 512u);

    TFastFourierTransformUniversal any(1000);
    Load(any.Buffer(), x);
    any.Transform(false);
    EXPECT_LT(RelError(any.Buffer(), std::vector<cd>(ref.begin(), ref.begin() + 1000)), 1e-4);

    // numpy's forward sign is the radix-2 class's scaled direction, without the 1/N.
    TFastFourierTransform pow2(fs512);
    Load(pow2.Buffer(), std::vector<cd>(x.begin(), x.begin() + 512));
    // Calls the step directly to leave out the scale. Transform(true) would give values 512 times
    // smaller than numpy's.
    pow2.TransformStep(pow2.Buffer(), true);
    EXPECT_LT(RelError(pow2.Buffer(), std::vector<cd>(ref.begin() + 1000, ref.end())), kSingleTolerance);
}
