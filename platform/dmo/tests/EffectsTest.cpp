/*
 * Checks the reverb, echo, chorus and flanger through their COM interfaces, by comparing returned
 * codes, stored records and processed samples with expected ones. Signal tests go through Effect,
 * which creates an object and gives it one float format for input and output; Set then writes a
 * parameter record and Run sends interleaved samples through in place. The format has to come
 * before processing, since Process refuses to work without it. Delay lines keep their contents
 * between calls, so a test can feed an impulse in one call and look for its echo in the next.
 */
#include "platform/dmo/DSoundFX.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

// At this rate 10 ms is 441 frames, 100 ms is 4410 and 250 ms is 11025, so the echo tests can
// compare single samples at exact positions.
constexpr Integer kRate = 44100;

// The result owns a format block allocated by MoInitMediaType, so the caller must release it with
// MoFreeMediaType once the effect has been given the type.
DMO_MEDIA_TYPE FloatType(Integer channels, Integer rate, Integer bits = 32,
                         WORD tag = WAVE_FORMAT_IEEE_FLOAT) {
    DMO_MEDIA_TYPE mt;
    EXPECT_EQ(MoInitMediaType(&mt, sizeof(WAVEFORMATEX)), S_OK);
    mt.majortype = MEDIATYPE_Audio;
    mt.subtype = tag == WAVE_FORMAT_PCM ? MEDIASUBTYPE_PCM : MEDIASUBTYPE_IEEE_FLOAT;
    mt.formattype = FORMAT_WaveFormatEx;
    // Value-initialised, so the fields not set below, such as cbSize, are zero and no extra format
    // bytes are announced.
    WAVEFORMATEX w{};
    w.wFormatTag = tag;
    w.nChannels = WORD(channels);
    w.nSamplesPerSec = DWORD(rate);
    w.wBitsPerSample = WORD(bits);
    // Bytes per frame: two channels of 32 bits give 2 * 32 / 8 = 8, and the next line makes that 8
    // * 44100 = 352800 bytes per second.
    w.nBlockAlign = WORD(channels * bits / 8);
    w.nAvgBytesPerSec = w.nBlockAlign * w.nSamplesPerSec;
    std::memcpy(mt.pbFormat, &w, sizeof w);
    return mt;
}

// A created effect with its type set.
struct Effect {
    // Two interfaces of one object: types, parameters and flushing are reached through the first,
    // processing through the second.
    ComPtr<IMediaObject> object;
    ComPtr<IMediaObjectInPlace> inPlace;
    Integer channels = 0;

    // Uses EXPECT because a fatal ASSERT returns from its function, which googletest does not
    // allow in a constructor.
    Effect(const TCLSID& clsid, Integer channelCount, Integer rate = kRate) : channels(channelCount) {
        EXPECT_EQ(dmo::CreateInstance(clsid, IMediaObject::IID, object.ReleaseAndGetAddressOf()), S_OK);
        inPlace = object.As<IMediaObjectInPlace>();
        // One type serves both directions, as an output type that differs from the input is
        // refused. It is released only after both calls have read it.
        DMO_MEDIA_TYPE mt = FloatType(channels, rate);
        EXPECT_EQ(object->SetInputType(0, &mt, 0), S_OK);
        EXPECT_EQ(object->SetOutputType(0, &mt, 0), S_OK);
        MoFreeMediaType(&mt);
    }
    template <class I, class R> void Set(const R& record) {
        auto params = object.As<I>();
        ASSERT_TRUE(params);
        ASSERT_EQ(params->SetAllParameters(&record), S_OK);
    }
    // Processes in blocks of 4096 frames, as the filter chain does.
    void Run(std::vector<float>& samples) {
        // Counted in samples, not frames, so a block holds whole frames whatever the channel
        // count. One second of stereo is 88200 samples: ten blocks of 8192 and a last one of 6280.
        const std::size_t block = std::size_t(4096 * channels);
        for (std::size_t at = 0; at < samples.size(); at += block) {
            const std::size_t n = std::min(block, samples.size() - at);
            // Process takes its size in bytes, hence four for each float.
            ASSERT_EQ(inPlace->Process(ULONG(n * 4), reinterpret_cast<BYTE*>(samples.data() + at), 0, 0),
                      S_OK);
        }
    }
};

// Values are uniform from -1 up to 1. The seed fixes the sequence, so a failing corner can be run
// again with the same input.
std::vector<float> Noise(std::size_t samples, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(samples);
    for (float& x : v)
        x = d(gen);
    return v;
}

// Energy of channel c (of n) in frames [from, to).
double Energy(const std::vector<float>& v, Integer n, Integer c, Integer from, Integer to) {
    // Summed in double so that a long run of small squares is not lost to float rounding. The
    // range must lie inside the vector, as no bounds are checked.
    double e = 0;
    for (Integer f = from; f < to; ++f)
        e += double(v[std::size_t(f * n + c)]) * v[std::size_t(f * n + c)];
    return e;
}

} // namespace

TEST(MediaObjects, CreationTypesAndErrors) {
    void* p = nullptr;
    // An unregistered class fails with its own code; below, a known class asked for another
    // effect's interface fails with E_NOINTERFACE, and a null result pointer with E_POINTER.
    EXPECT_EQ(dmo::CreateInstance(MakeGUID("{00000000-0000-0000-0000-000000000001}"), IMediaObject::IID, &p),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(dmo::CreateInstance(GUID_DSFX_STANDARD_ECHO, IDirectSoundFXChorus::IID, &p), E_NOINTERFACE);
    EXPECT_EQ(dmo::CreateInstance(GUID_DSFX_STANDARD_ECHO, IMediaObject::IID, nullptr), E_POINTER);

    struct Kind {
        TCLSID clsid;
        TIID params;
    };
    for (const Kind& k : {Kind{GUID_DSFX_WAVES_REVERB, IDirectSoundFXWavesReverb::IID},
                          Kind{GUID_DSFX_STANDARD_ECHO, IDirectSoundFXEcho::IID},
                          Kind{GUID_DSFX_STANDARD_CHORUS, IDirectSoundFXChorus::IID},
                          Kind{GUID_DSFX_STANDARD_FLANGER, IDirectSoundFXFlanger::IID}}) {
        ComPtr<IMediaObject> mo;
        ASSERT_EQ(dmo::CreateInstance(k.clsid, IMediaObject::IID, mo.ReleaseAndGetAddressOf()), S_OK);
        ComPtr<IUnknown> params;
        EXPECT_EQ(mo->QueryInterface(k.params, params.ReleaseAndGetAddressOf()), S_OK);
        auto inPlace = mo.As<IMediaObjectInPlace>();
        ASSERT_TRUE(inPlace);
        float frame[2] = {0.5f, 0.5f};
        // Eight bytes are one stereo float frame. The call is refused because neither type has
        // been set yet.
        EXPECT_EQ(inPlace->Process(8, reinterpret_cast<BYTE*>(frame), 0, 0), DMO_E_TYPE_NOT_SET);

        // Neither 16-bit PCM nor nine float channels are accepted, while two float channels are.
        DMO_MEDIA_TYPE pcm = FloatType(2, kRate, 16, WAVE_FORMAT_PCM);
        EXPECT_EQ(mo->SetInputType(0, &pcm, 0), DMO_E_TYPE_NOT_ACCEPTED);
        MoFreeMediaType(&pcm);
        DMO_MEDIA_TYPE nine = FloatType(9, kRate);
        EXPECT_EQ(mo->SetInputType(0, &nine, 0), DMO_E_TYPE_NOT_ACCEPTED);
        MoFreeMediaType(&nine);
        DMO_MEDIA_TYPE stereo = FloatType(2, kRate);
        EXPECT_EQ(mo->SetInputType(1, &stereo, 0), DMO_E_INVALIDSTREAMINDEX);
        // The test-only flag checks the type without storing it, which the next Process shows by
        // still reporting that no type is set.
        EXPECT_EQ(mo->SetInputType(0, &stereo, DMO_SET_TYPEF_TEST_ONLY), S_OK);
        EXPECT_EQ(inPlace->Process(8, reinterpret_cast<BYTE*>(frame), 0, 0), DMO_E_TYPE_NOT_SET);
        EXPECT_EQ(mo->SetInputType(0, &stereo, 0), S_OK);
        DMO_MEDIA_TYPE mono = FloatType(1, kRate);
        // Mono is a valid format in itself, but the output has to match the stereo input already
        // set.
        EXPECT_EQ(mo->SetOutputType(0, &mono, 0), DMO_E_TYPE_NOT_ACCEPTED);
        EXPECT_EQ(mo->SetOutputType(0, &stereo, 0), S_OK);
        MoFreeMediaType(&mono);

        DMO_MEDIA_TYPE current;
        // The returned type has a format block of its own, so its contents are compared rather
        // than its address, and both blocks are freed.
        ASSERT_EQ(mo->GetInputCurrentType(0, &current), S_OK);
        EXPECT_EQ(current.cbFormat, stereo.cbFormat);
        EXPECT_EQ(std::memcmp(current.pbFormat, stereo.pbFormat, stereo.cbFormat), 0);
        MoFreeMediaType(&current);
        MoFreeMediaType(&stereo);
        EXPECT_EQ(inPlace->Process(8, reinterpret_cast<BYTE*>(frame), 0, 0), S_OK);
        // An empty block succeeds even with a null pointer.
        EXPECT_EQ(inPlace->Process(0, nullptr, 0, 0), S_OK);

        // The clone processes at once without being given types, so it must have taken them over
        // from its source.
        ComPtr<IMediaObjectInPlace> clone;
        ASSERT_EQ(inPlace->Clone(clone.Out()), S_OK);
        EXPECT_EQ(clone->Process(8, reinterpret_cast<BYTE*>(frame), 0, 0), S_OK);
    }
}

TEST(MediaObjects, RecordsAreClampedAndNaNRefused) {
    ComPtr<IDirectSoundFXEcho> echo;
    ASSERT_EQ(
        dmo::CreateInstance(GUID_DSFX_STANDARD_ECHO, IDirectSoundFXEcho::IID, echo.ReleaseAndGetAddressOf()),
        S_OK);
    // Delays below their range keep the current ones (500 ms at creation); the rest applies.
    DSFXEcho e{25, 0, 0, 0, 0};
    ASSERT_EQ(echo->SetAllParameters(&e), S_OK);
    DSFXEcho back{};
    ASSERT_EQ(echo->GetAllParameters(&back), S_OK);
    EXPECT_EQ(back.fWetDryMix, 25);
    EXPECT_EQ(back.fFeedback, 0);
    EXPECT_EQ(back.fLeftDelay, 500);
    EXPECT_EQ(back.fRightDelay, 500);
    // The right delay of 0.5 is below the minimum of 1 and leaves the 500 in place, while the left
    // becomes 120. The next record does the reverse: -4 keeps the 120, and 1 is just in range.
    DSFXEcho one{30, 10, 120, 0.5f, 0};
    ASSERT_EQ(echo->SetAllParameters(&one), S_OK);
    DSFXEcho keep{35, 10, -4, 1, 0};
    ASSERT_EQ(echo->SetAllParameters(&keep), S_OK);
    ASSERT_EQ(echo->GetAllParameters(&back), S_OK);
    EXPECT_EQ(back.fWetDryMix, 35);
    EXPECT_EQ(back.fLeftDelay, 120);
    EXPECT_EQ(back.fRightDelay, 1);
    // The NaN rejects the whole record, so the mix still reads 35 afterwards. With a finite mix
    // the same record is accepted, and its other fields are cut to their upper limits: 200 to 100,
    // 5000 to 2000 and 7 to 1.
    DSFXEcho bad{NAN, 200, 5000, 5000, 7};
    EXPECT_EQ(echo->SetAllParameters(&bad), E_INVALIDARG);
    EXPECT_EQ(echo->SetAllParameters(nullptr), E_POINTER);
    ASSERT_EQ(echo->GetAllParameters(&back), S_OK);
    EXPECT_EQ(back.fWetDryMix, 35);
    bad.fWetDryMix = 50;
    ASSERT_EQ(echo->SetAllParameters(&bad), S_OK);
    ASSERT_EQ(echo->GetAllParameters(&back), S_OK);
    EXPECT_EQ(back.fFeedback, 100);
    EXPECT_EQ(back.fLeftDelay, 2000);
    EXPECT_EQ(back.lPanDelay, 1);

    ComPtr<IDirectSoundFXFlanger> flanger;
    ASSERT_EQ(dmo::CreateInstance(GUID_DSFX_STANDARD_FLANGER, IDirectSoundFXFlanger::IID,
                                  flanger.ReleaseAndGetAddressOf()),
              S_OK);
    // Each field lies outside its range, and here each goes to the nearer limit. That includes the
    // delay, which is above its range: 30 becomes 4.
    DSFXFlanger f{150, -5, -150, 40, 9, 30, -2};
    ASSERT_EQ(flanger->SetAllParameters(&f), S_OK);
    DSFXFlanger fb{};
    ASSERT_EQ(flanger->GetAllParameters(&fb), S_OK);
    EXPECT_EQ(fb.fWetDryMix, 100);
    EXPECT_EQ(fb.fDepth, 0);
    EXPECT_EQ(fb.fFeedback, -99);
    EXPECT_EQ(fb.fFrequency, 10);
    EXPECT_EQ(fb.lWaveform, 1);
    EXPECT_EQ(fb.fDelay, 4);
    EXPECT_EQ(fb.lPhase, 0);
}

// Every effect at every corner of its parameter ranges, over white noise and then silence:
// finite, bounded, and never a denormal.
TEST(MediaObjects, StableAtEveryExtremeSetting) {
    const Integer frames = kRate / 2;
    auto check = [&](Effect& fx, const char* what, int corner) {
        std::vector<float> v = Noise(std::size_t(frames * 2), unsigned(corner));
        // The vector holds 44100 samples, or 22050 stereo frames, so this offset is its middle: a
        // quarter second of noise, then a quarter second of silence in which the tail decays.
        std::fill(v.begin() + frames, v.end(), 0.0f);
        fx.Run(v);
        float peak = 0;
        for (float x : v) {
            ASSERT_TRUE(std::isfinite(x)) << what << " corner " << corner;
            // Denormals would arise as a feedback tail fades towards zero, and they slow
            // arithmetic on many processors. A sample must be exactly zero or at least the
            // smallest normal float.
            ASSERT_TRUE(x == 0 || std::fabs(x) >= FLT_MIN) << what << " corner " << corner;
            peak = std::fmax(peak, std::fabs(x));
        }
        // Large peaks are legitimate: with feedback of 99 percent the loop's geometric sum alone
        // reaches 1 / (1 - 0.99) = 100.
        EXPECT_LT(peak, 200.0f) << what << " corner " << corner;
    };
    for (int corner = 0; corner < 16; ++corner) {
        Effect fx(GUID_DSFX_WAVES_REVERB, 2);
        // Each bit of the corner number picks the low or high end of one parameter, so four
        // parameters need 16 corners. Corner 5 has bits 0 and 2 set: full input gain and the
        // longest time, with the lowest mix and ratio.
        const auto pick = [&](int bit, float lo, float hi) { return (corner >> bit) & 1 ? hi : lo; };
        fx.Set<IDirectSoundFXWavesReverb>(DSFXWavesReverb{pick(0, -96, 0), pick(1, -96, 0),
                                                          pick(2, 0.001f, 3000), pick(3, 0.001f, 0.999f)});
        check(fx, "reverb", corner);
    }
    for (int corner = 0; corner < 32; ++corner) {
        Effect fx(GUID_DSFX_STANDARD_ECHO, 2);
        const auto pick = [&](int bit, float lo, float hi) { return (corner >> bit) & 1 ? hi : lo; };
        fx.Set<IDirectSoundFXEcho>(DSFXEcho{pick(0, 0, 100), pick(1, 0, 100), pick(2, 1, 2000),
                                            pick(3, 1, 2000), LONG(pick(4, 0, 1))});
        check(fx, "echo", corner);
    }
    for (int corner = 0; corner < 64; ++corner) {
        const auto pick = [&](int bit, float lo, float hi) { return (corner >> bit) & 1 ? hi : lo; };
        const LONG wave = LONG(corner & 1);
        // The phase has five values and no bit of its own, so it cycles with the corner number.
        // Corner 9 gives a sine, feedback of 99 and phase 4.
        const LONG phase = LONG(corner % 5);
        Effect chorus(GUID_DSFX_STANDARD_CHORUS, 2);
        chorus.Set<IDirectSoundFXChorus>(DSFXChorus{pick(1, 0, 100), pick(2, 0, 100), pick(3, -99, 99),
                                                    pick(4, 0, 10), wave, pick(5, 0, 20), phase});
        check(chorus, "chorus", corner);
        Effect flanger(GUID_DSFX_STANDARD_FLANGER, 2);
        flanger.Set<IDirectSoundFXFlanger>(DSFXFlanger{pick(1, 0, 100), pick(2, 0, 100), pick(3, -99, 99),
                                                       pick(4, 0, 10), wave, pick(5, 0, 4), phase});
        check(flanger, "flanger", corner);
    }
}

TEST(MediaObjects, EchoRepeatsAtItsDelaysAndSwapsSidesWithPanDelay) {
    const Integer dl = kRate / 10, dr = kRate / 4; // 100 ms and 250 ms
    for (LONG pan : {0, 1}) {
        Effect fx(GUID_DSFX_STANDARD_ECHO, 2);
        fx.Set<IDirectSoundFXEcho>(DSFXEcho{50, 50, 100, 250, pan});
        std::vector<float> v(std::size_t(kRate) * 2, 0.0f);
        v[0] = 1.0f; // an impulse on the left only
        fx.Run(v);
        const auto at = [&](Integer frame, Integer c) { return v[std::size_t(frame * 2 + c)]; };
        EXPECT_FLOAT_EQ(at(0, 0), 0.5f);
        // The first repeat has not been through the feedback yet, so it is the impulse times the
        // wet half. Later repeats on the same side halve each time: 0.25, then 0.125.
        EXPECT_FLOAT_EQ(at(dl, 0), 0.5f);
        if (pan == 0) {
            EXPECT_FLOAT_EQ(at(2 * dl, 0), 0.25f);
            EXPECT_FLOAT_EQ(at(3 * dl, 0), 0.125f);
            for (Integer f = 0; f < kRate; ++f)
                ASSERT_EQ(at(f, 1), 0.0f) << f;
        } else {
            // The first echo's feedback goes to the right line, then back to the left.
            EXPECT_FLOAT_EQ(at(dl + dr, 1), 0.25f);
            EXPECT_FLOAT_EQ(at(2 * dl + dr, 0), 0.125f);
            // With the sides crossed, the second repeat does not return to the left after 200 ms;
            // it arrives there after 100 + 250 + 100 = 450 ms.
            EXPECT_EQ(at(2 * dl, 0), 0.0f);
        }
    }
}

// The tail of an impulse falls by 60 dB in the reverb time (measured from 50 ms on, where the
// tail is dense), and the high-frequency ratio darkens it.
TEST(MediaObjects, ReverbTailDecaysInTheReverbTime) {
    for (float rt : {500.0f, 1500.0f}) {
        Effect fx(GUID_DSFX_WAVES_REVERB, 1);
        // A ratio of 0.999 leaves almost no damping in the combs, so the decay follows the reverb
        // time alone.
        fx.Set<IDirectSoundFXWavesReverb>(DSFXWavesReverb{0, 0, rt, 0.999f});
        std::vector<float> v(std::size_t(kRate) * 2, 0.0f);
        v[0] = 1.0f;
        fx.Run(v);
        const Integer w = kRate / 20;
        // The second window starts half a reverb time after the first: for 500 ms that is frame
        // 2205 + 11025 = 13230. Both windows start after the direct impulse at frame 0, which
        // would otherwise swamp the tail.
        const Integer a = kRate / 20, b = a + Integer(rt / 1000 * kRate / 2);
        const double fall = 10 * std::log10(Energy(v, 1, 0, a, a + w) / Energy(v, 1, 0, b, b + w));
        EXPECT_NEAR(fall, 30.0, 5.0) << rt; // half the reverb time: 30 dB
    }
    // Share of the tail's energy above a simple first difference (a high-pass).
    auto brightness = [](float ratio) {
        Effect fx(GUID_DSFX_WAVES_REVERB, 1);
        fx.Set<IDirectSoundFXWavesReverb>(DSFXWavesReverb{0, 0, 1000, ratio});
        std::vector<float> v(std::size_t(kRate), 0.0f);
        v[0] = 1.0f;
        fx.Run(v);
        double all = 0, high = 0;
        // Starting a quarter second in leaves out the direct impulse and keeps v[f - 1] inside the
        // vector.
        for (Integer f = kRate / 4; f < kRate; ++f) {
            all += double(v[f]) * v[f];
            // Neighbouring samples of a slow wave nearly cancel, while those of a fast one add up,
            // so this sum grows with the treble. Dividing by the total energy removes the effect
            // of loudness.
            high += double(v[f] - v[f - 1]) * (v[f] - v[f - 1]);
        }
        return high / all;
    };
    EXPECT_GT(brightness(0.999f), 2 * brightness(0.001f));
}

// Wet only, no feedback: an impulse comes out once, at the swept delay. The flanger's 2 ms
// centre at full depth sweeps from 1 ms to 3 ms; the chorus's 16 ms at 10 % from 15.2 to 16.8.
TEST(MediaObjects, ChorusAndFlangerSweepTheirDelay) {
    struct Case {
        TCLSID clsid;
        // Depth is in percent; the centre delay and the expected extremes are in milliseconds.
        float depth, delay, lo, hi;
    };
    for (const Case& k : {Case{GUID_DSFX_STANDARD_FLANGER, 100, 2, 1, 3},
                          Case{GUID_DSFX_STANDARD_CHORUS, 10, 16, 15.2f, 16.8f}}) {
        // A single channel uses the oscillator without the phase offset, so the phase setting does
        // not affect the result.
        Effect fx(k.clsid, 1);
        if (k.clsid == GUID_DSFX_STANDARD_FLANGER)
            fx.Set<IDirectSoundFXFlanger>(DSFXFlanger{100, k.depth, 0, 1, DSFXFLANGER_WAVE_SIN, k.delay, 2});
        else
            fx.Set<IDirectSoundFXChorus>(DSFXChorus{100, k.depth, 0, 1, DSFXCHORUS_WAVE_SIN, k.delay, 2});
        // An impulse every 25 ms (longer than the longest delay) over one oscillator cycle.
        const Integer every = kRate / 40;
        std::vector<float> v(std::size_t(kRate) + 2048, 0.0f);
        for (Integer f = 0; f < kRate; f += every)
            v[std::size_t(f)] = 1.0f;
        fx.Run(v);
        double lo = 1e9, hi = 0;
        // The window after an impulse must end within the second. Impulses are 1102 frames apart,
        // so 40 of them sample the 1 Hz cycle about every 9 degrees, close enough to its extremes
        // for the 0.1 ms tolerance.
        for (Integer f = 0; f + every < kRate; f += every) {
            // The centroid of the response, in milliseconds after its impulse.
            double sum = 0, moment = 0;
            for (Integer j = 1; j < every; ++j) {
                const double x = std::fabs(v[std::size_t(f + j)]);
                sum += x;
                // Weighting by position recovers a delay between two samples: 0.25 at frame 88 and
                // 0.75 at frame 89 give 88.75 frames, or about 2.01 ms.
                moment += x * j;
            }
            // A window without output has no centroid, and dividing by zero would spoil the
            // extremes.
            if (sum == 0) continue;
            const double ms = moment / sum * 1000.0 / kRate;
            lo = std::min(lo, ms);
            hi = std::max(hi, ms);
        }
        EXPECT_NEAR(lo, k.lo, 0.1) << k.delay;
        EXPECT_NEAR(hi, k.hi, 0.1) << k.delay;
    }
}

TEST(MediaObjects, FlushForgetsTheTailAndZeroFlagRendersIt) {
    Effect fx(GUID_DSFX_STANDARD_ECHO, 1);
    fx.Set<IDirectSoundFXEcho>(DSFXEcho{100, 0, 10, 10, 0});
    // Exactly one delay long, so the echo of the impulse at its start falls on the first sample of
    // the next call.
    std::vector<float> v(441, 0.0f);
    v[0] = 1.0f;
    fx.Run(v);
    // A buffer that Process left untouched would still read 5 instead of the echo's 1.
    std::vector<float> tail(441, 5.0f);
    ASSERT_EQ(fx.inPlace->Process(ULONG(tail.size() * 4), reinterpret_cast<BYTE*>(tail.data()), 0,
                                  DMO_INPLACE_ZERO),
              S_OK);
    EXPECT_FLOAT_EQ(tail[0], 1.0f); // the echo 10 ms (441 frames) after the impulse
    v.assign(441, 0.0f);
    v[0] = 1.0f;
    fx.Run(v);
    // A second impulse is now waiting in the delay line. Without the flush it would come out as 1
    // at the start of the next block.
    ASSERT_EQ(fx.object->Flush(), S_OK);
    tail.assign(441, 0.0f);
    fx.Run(tail);
    for (float x : tail)
        ASSERT_EQ(x, 0.0f);
}

// Parameters set from another thread while one processes reach the processing.
TEST(MediaObjects, ParametersFromAnotherThread) {
    Effect fx(GUID_DSFX_STANDARD_ECHO, 2);
    auto echo = fx.object.As<IDirectSoundFXEcho>();
    // Mix, left delay and pan change with each record while the main thread processes, so new
    // settings keep arriving between and during its calls.
    std::thread setter([&] {
        for (int i = 0; i <= 200; ++i) {
            DSFXEcho e{float(i % 100), 30, 1 + float(i), 5, i & 1};
            echo->SetAllParameters(&e);
        }
        DSFXEcho last{0, 0, 1, 1, 0};
        echo->SetAllParameters(&last);
    });
    std::vector<float> v(256 * 2);
    // These outputs are not compared, because they depend on how the two threads interleave.
    for (int i = 0; i < 200; ++i) {
        std::fill(v.begin(), v.end(), 0.25f);
        fx.Run(v);
    }
    // Joining first guarantees that the last record, with a mix of 0, has been set before the
    // final block, which makes that block's output predictable.
    setter.join();
    std::fill(v.begin(), v.end(), 0.25f);
    fx.Run(v);
    // Wet 0: the dry signal alone.
    for (float x : v)
        ASSERT_EQ(x, 0.25f);
}
