/*
 * Checks the window functions, sinc and Bessel I0 in two ways. The first test writes sampled
 * windows to a text file, one line per window and parameter, and has a Python script build the
 * numpy/scipy equivalent from each line's name, length and parameter; one largest difference per
 * line comes back. The second needs no Python and pins single values known in closed form or from
 * a constant.
 */
#include "shared/sound/JEB.Math.h"

#include "platform/rtl/System.h"
#include "shared/sound/tests/SoundTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace {

// Each line of the file: window name, N, parameter, then our values for n = 0..N-1. The script
// prints the largest difference from numpy/scipy's definition per line.
const char* kCompare = R"(
import sys, numpy as np
from scipy.signal import windows as w
for line in open(sys.argv[1]):
    name, N, p, *vals = line.split()
    N = int(N); p = float(p); ours = np.array([float(v) for v in vals])
    n = np.arange(N)
    ref = {
        'hann': lambda: w.hann(N, sym=False),
        'hamming': lambda: w.general_hamming(N, 0.53836, sym=False),
        'blackman': lambda: w.blackman(N, sym=False),
        # Sample centres: every odd point of the periodic window of twice the length.
        'blackmanharris': lambda: w.blackmanharris(2 * N, sym=False)[1::2],
        'nuttall': lambda: w.general_cosine(N, [0.355768, 0.487396, 0.144232, 0.012604], sym=False),
        'bartlett': lambda: w.bartlett(N, sym=False),
        'gaussian': lambda: w.gaussian(N, p * N / 2, sym=False),
        'kaiser': lambda: w.kaiser(N, p, sym=False),
        'lanczos': lambda: w.lanczos(N, sym=False),
        'sinc': lambda: np.sinc((n - N / 2) / 8.0),
    }[name]()
    print(np.max(np.abs(ours - ref)))
)";

} // namespace

TEST(WindowFunctions, MatchNumpyAndScipy) {
    ZOLV_REQUIRE_TOOL("/usr/bin/python3");
    const auto dir = zolv::testing::MakeTempDir("windows");
    const auto file = dir / "ours.txt";
    std::ofstream out(file);
    // Nine significant digits identify a float uniquely, so the text file adds no rounding error
    // to the comparison.
    out.precision(9);
    Integer lines = 0;
    auto line = [&](const char* name, Integer N, float p, auto fn) {
        out << name << ' ' << N << ' ' << p;
        for (Integer n = 0; n < N; ++n)
            out << ' ' << fn(float(n), float(N));
        out << '\n';
        ++lines;
    };
    // The odd length has no sample on the centre: 257 / 2 is 128.5.
    for (Integer N : {16, 257, 1024}) {
        line("hann", N, 0, SoundOutWindowHann);
        line("hamming", N, 0, SoundOutWindowHamming);
        line("blackman", N, 0, SoundOutWindowBlackman);
        line("blackmanharris", N, 0, SoundOutWindowBlackmanHarris);
        line("nuttall", N, 0, SoundOutWindowNuttall);
        line("bartlett", N, 0, SoundOutWindowBarlett);
        line("lanczos", N, 0, SoundOutWindowLancoz);
        // Sigma is a fraction of half the window, so the script multiplies by N / 2: 0.5 at N =
        // 1024 is 256 samples.
        for (float sigma : {0.3f, 0.5f})
            line("gaussian", N, sigma,
                 [&](float n, float NN) { return SoundOutWindowGaussian(n, NN, sigma); });
        for (float beta : {0.0f, 5.0f, 8.6f})
            line("kaiser", N, beta, [&](float n, float NN) { return SoundOutWindowKaiser(n, NN, beta); });
        line("sinc", N, 0, [](float n, float NN) { return SincN((n - NN / 2) / 8.0f); });
    }
    // Closing writes out what is still buffered before Python opens the file.
    out.close();
    const auto errors = soundtest::PythonNumbers(kCompare, {file.string()});
    // Each N gives 13 lines, 39 in total. Without this check a script that stopped early would
    // leave fewer errors to test and the loop below would pass.
    ASSERT_EQ(Integer(errors.size()), lines);
    for (std::size_t i = 0; i < errors.size(); ++i)
        EXPECT_LT(errors[i], 2e-5) << "line " << i;
}

TEST(WindowFunctions, FixedPoints) {
    EXPECT_FLOAT_EQ(Sinc(0), 1.0f);
    EXPECT_FLOAT_EQ(SincN(0), 1.0f);
    EXPECT_NEAR(SincN(1), 0.0f, 1e-7);
    EXPECT_NEAR(SincN(0.5f), 2 / M_PI, 1e-6);
    EXPECT_FLOAT_EQ(SoundOutWindowHann(0, 64), 0.0f);
    EXPECT_FLOAT_EQ(SoundOutWindowHann(32, 64), 1.0f);
    EXPECT_FLOAT_EQ(BesselI0(0), 1.0f);
    EXPECT_NEAR(BesselI0(5), 27.239871823604442, 1e-4);
    EXPECT_FLOAT_EQ(SoundOutWindowKaiser(32, 64, 5), 1.0f);
    // At n = -10 the distance from the centre is 42 of 32, which makes the Kaiser root's argument
    // negative; outside the window the result has to be 0.
    EXPECT_FLOAT_EQ(SoundOutWindowKaiser(-10, 64, 5), 0.0f);
}
