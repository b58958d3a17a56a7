/*
 * Computes sinc, window weights and a truncated Bessel series as plain functions without shared
 * state. SincN scales its argument for Sinc and serves the Lancoz window, while Kaiser takes its
 * weights from BesselI0.
 */
#include "shared/sound/JEB.Math.h"

#include <cmath>

namespace {
constexpr float kPi = 3.14159265358979323846f;
}

float Sinc(float x) {
    // The quotient at 0 would be 0/0, so the limit 1 is returned directly.
    return x == 0 ? 1.0f : std::sin(x) / x;
}

float SincN(float x) {
    return Sinc(kPi * x);
}

float SoundOutWindowBarlett(float n, float N) {
    return 1 - std::fabs(n / (N / 2) - 1);
}

float SoundOutWindowBlackman(float n, float N) {
    return 0.42f - 0.5f * std::cos(2 * kPi * n / N) + 0.08f * std::cos(4 * kPi * n / N);
}

float SoundOutWindowBlackmanHarris(float n, float N) {
    const float t = 2 * kPi * (n + 0.5f) / N;
    return 0.35875f - 0.48829f * std::cos(t) + 0.14128f * std::cos(2 * t) - 0.01168f * std::cos(3 * t);
}

float SoundOutWindowGaussian(float n, float N, float sigma) {
    const float d = (n - N / 2) / (sigma * N / 2);
    return std::exp(-0.5f * d * d);
}

float SoundOutWindowHamming(float n, float N) {
    return 0.53836f - 0.46164f * std::cos(2 * kPi * n / N);
}

float SoundOutWindowHann(float n, float N) {
    return 0.5f * (1 - std::cos(2 * kPi * n / N));
}

float BesselI0(float x) {
    // Each term is (x/2)^k / k!, squared, with power and factorial carried from one round to the
    // next. For x = 2 the sum runs 1 + 1 + 1/4 + 1/36 and on, about 2.28.
    float sum = 1, factorial = 1;
    const float half = x / 2;
    float power = 1;
    for (int k = 1; k <= 15; ++k) {
        factorial *= float(k);
        power *= half;
        const float term = power / factorial;
        sum += term * term;
    }
    return sum;
}

float SoundOutWindowKaiser(float n, float N, float beta) {
    const float c = n - N / 2;
    // Outside 0..N the root's argument turns negative; the window is 0 there.
    const float r = 1 - 4 * c * c / (N * N);
    if (r < 0) return 0;
    return std::fabs(BesselI0(beta * std::sqrt(r)) / BesselI0(beta));
}

float SoundOutWindowLancoz(float n, float N) {
    // Maps 0..N to -1..1, so N/2 gives SincN(0) = 1.
    return SincN(2 * n / N - 1);
}

float SoundOutWindowNuttall(float n, float N) {
    const float t = 2 * kPi * n / N;
    return 0.355768f - 0.487396f * std::cos(t) + 0.144232f * std::cos(2 * t) - 0.012604f * std::cos(3 * t);
}
