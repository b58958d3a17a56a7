#pragma once
// The normalised sinc function and window functions, in single precision. Each window takes the
// position n and the window length N (and a shape parameter where it has one); they are periodic
// windows: position N/2 is the centre.

float Sinc(float x);
// Sinc(πx).
float SincN(float x);

float SoundOutWindowBarlett(float n, float N);
float SoundOutWindowBlackman(float n, float N);
// Evaluated at the centre of sample n: t = 2π(n + 0.5) / N.
float SoundOutWindowBlackmanHarris(float n, float N);
float SoundOutWindowGaussian(float n, float N, float sigma);
float SoundOutWindowHamming(float n, float N);
float SoundOutWindowHann(float n, float N);
float SoundOutWindowKaiser(float n, float N, float beta);
float SoundOutWindowLancoz(float n, float N);
float SoundOutWindowNuttall(float n, float N);

// The modified Bessel function of order zero by its first 15 series terms.
float BesselI0(float x);
