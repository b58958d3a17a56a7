// A DSP module library built apart: three modules that change stereo samples in ways a test can
// see on the output device's data. Module 0 turns the left channel over, 1 swaps the channels,
// 2 halves both.
#include "DSPModules.h"

namespace {

int32_t Initialize(ZolvTestDSPModule* m) {
    ++m->initialized;
    return 0;
}
void Quit(ZolvTestDSPModule* m) {
    ++m->quits;
}
void Configure(ZolvTestDSPModule* m) {
    ++m->configures;
}

int32_t InvertLeft(ZolvTestDSPModule*, float* s, int32_t frames, int32_t channels, int32_t) {
    for (int32_t i = 0; i < frames; ++i)
        s[i * channels] = -s[i * channels];
    return frames;
}

int32_t SwapChannels(ZolvTestDSPModule*, float* s, int32_t frames, int32_t channels, int32_t) {
    if (channels >= 2)
        for (int32_t i = 0; i < frames; ++i) {
            const float l = s[i * channels];
            s[i * channels] = s[i * channels + 1];
            s[i * channels + 1] = l;
        }
    return frames;
}

int32_t HalfGain(ZolvTestDSPModule*, float* s, int32_t frames, int32_t channels, int32_t) {
    for (int32_t i = 0; i < frames * channels; ++i)
        s[i] *= 0.5f;
    return frames;
}

ZolvTestDSPModule gModules[] = {
    {"Invert Left", Initialize, Quit, Configure, InvertLeft, 0, 0, 0},
    {"Swap Channels", Initialize, Quit, Configure, SwapChannels, 0, 0, 0},
    {nullptr, Initialize, Quit, Configure, HalfGain, 0, 0, 0},
};

} // namespace

extern "C" __attribute__((visibility("default"))) ZolvTestDSPModule* zolv_test_dsp_get_module(int32_t index) {
    if (index < 0 || index >= int32_t(sizeof gModules / sizeof gModules[0])) return nullptr;
    return &gModules[index];
}
