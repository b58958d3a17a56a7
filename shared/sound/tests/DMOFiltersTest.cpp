/*
 * Checks the four DMO effects through one shared interface: a value is mapped onto the parameters
 * of a media object, and that value also decides whether the filter is on. Make builds a filter
 * with its format already set, SetValue turns it on, and RunFilter sends interleaved samples
 * through it in place. A filter that has no format has no media object and lets the frames through
 * unchanged. The later tests cover settings, handing a running object over to a copy, allocation
 * per block, and a value set on one thread while another processes.
 */
#include "shared/sound/JEB.Filters.DMO.h"

#include "platform/rtl/UnicodeConv.h"
#include "runtime/foundation/VUX.INI.h"
#include "shared/sound/JEB.Utils.h"
#include "shared/sound/tests/AllocationCounter.h"
#include "shared/sound/tests/FilterTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using filtertest::Make;
using filtertest::RunFilter;

namespace {

// Each effect filter by its class, for tables.
std::vector<std::unique_ptr<TJEBDMOCustomSimpleFilter>> AllEffects(Integer channels, Integer rate) {
    std::vector<std::unique_ptr<TJEBDMOCustomSimpleFilter>> v;
    v.push_back(Make<TJEBDMOReverbFilter>(channels, rate));
    v.push_back(Make<TJEBDMOEchoFilter>(channels, rate));
    v.push_back(Make<TJEBDMOChorusFilter>(channels, rate));
    v.push_back(Make<TJEBDMOFlangerFilter>(channels, rate));
    return v;
}

} // namespace

TEST(DMOFilters, ValueMapsOntoTheParameterRecords) {
    // The values follow straight lines: 0.5 x 30 + 10 = 25 for the echo mix, 0.5 x 10 = 5 for the
    // chorus frequency, 0.5 x 100 = 50 for the flanger depth and 0.5 x 1000 = 500 for the reverb
    // time.
    EXPECT_EQ(TJEBDMOEchoFilter::Parameters(0.5f).fWetDryMix, 25);
    EXPECT_EQ(TJEBDMOChorusFilter::Parameters(0.5f).fFrequency, 5);
    EXPECT_EQ(TJEBDMOFlangerFilter::Parameters(0.5f).fDepth, 50);
    EXPECT_EQ(TJEBDMOReverbFilter::Parameters(0.5f).fReverbTime, 500);
    // At value 0 the line would give a reverb time of 0, so the record holds a floor of 0.001
    // instead.
    EXPECT_EQ(TJEBDMOReverbFilter::Parameters(0).fReverbTime, 0.001f);

    // The live object gets the record (the zero echo delays keep the effect's 500 ms).
    auto echo = Make<TJEBDMOEchoFilter>(2, 44100);
    ASSERT_TRUE(echo->Ready());
    // 1.7 is above the range and is cut to 1, so the mix read back below is 1 x 30 + 10 = 40.
    echo->SetValue(1.7f);
    EXPECT_EQ(echo->Value(), 1);
    ComPtr<IDirectSoundFXEcho> params;
    ASSERT_TRUE(Supports(echo->MediaObject(), params));
    DSFXEcho e{};
    ASSERT_EQ(params->GetAllParameters(&e), S_OK);
    EXPECT_EQ(e.fWetDryMix, 40);
    EXPECT_EQ(e.fFeedback, 0);
    EXPECT_EQ(e.fLeftDelay, 500);
    EXPECT_EQ(e.fRightDelay, 500);

    auto chorus = Make<TJEBDMOChorusFilter>(2, 44100);
    chorus->SetValue(0.25f);
    ComPtr<IDirectSoundFXChorus> cp;
    ASSERT_TRUE(Supports(chorus->MediaObject(), cp));
    DSFXChorus c{};
    ASSERT_EQ(cp->GetAllParameters(&c), S_OK);
    EXPECT_EQ(c.fFrequency, 2.5f);
    EXPECT_EQ(c.fDelay, 16);
    EXPECT_EQ(c.lPhase, DSFXCHORUS_PHASE_90);
}

// An impulse comes back once, 500 ms later, at the level the value sets (wet share value x 30 +
// 10 %), and the dry part keeps the rest: an echo, not a comb.
TEST(DMOFilters, EchoRepeatsAtItsDefaultDelayAtTheUserLevel) {
    // Half of 44100 is 22050 frames, which is 500 ms.
    constexpr Integer rate = 44100, delay = rate / 2;
    for (float value : {0.1f, 0.5f, 1.0f}) {
        auto echo = Make<TJEBDMOEchoFilter>(2, rate);
        echo->SetValue(value);
        // One second of stereo holds the impulse and its repeat at frame 22050.
        std::vector<float> v(std::size_t(rate) * 2, 0.0f);
        v[0] = v[1] = 1.0f;
        RunFilter(*echo, v, 2);
        const float wet = (value * 30 + 10) / 100;
        for (Integer f = 0; f < rate; ++f) {
            // With value 0.5 the wet share is 0.25, so frame 0 keeps 0.75, frame 22050 carries
            // 0.25 and the frames between them must be silent.
            const float expected = f == 0 ? 1 - wet : f == delay ? wet : 0;
            ASSERT_NEAR(v[std::size_t(f) * 2], expected, 1e-6f) << value << " at " << f;
            ASSERT_NEAR(v[std::size_t(f) * 2 + 1], expected, 1e-6f) << value << " at " << f;
        }
    }
}

TEST(DMOFilters, ValueSwitchesAndNotifies) {
    struct Case {
        std::unique_ptr<TJEBDMOCustomSimpleFilter> filter;
        Integer code;
    };
    // Declared before the cases, so it is destroyed after the filters that were given its address.
    filtertest::TRecordingOwner owner;
    std::vector<Case> cases;
    cases.push_back({Make<TJEBDMOReverbFilter>(2, 44100, &owner), 8});
    cases.push_back({Make<TJEBDMOEchoFilter>(2, 44100, &owner), 9});
    cases.push_back({Make<TJEBDMOChorusFilter>(2, 44100, &owner), 10});
    cases.push_back({Make<TJEBDMOFlangerFilter>(2, 44100, &owner), 11});
    for (Case& k : cases) {
        EXPECT_FALSE(k.filter->Active());
        // The four filters share this owner, so the list is emptied to keep one filter's notices
        // out of the next one's check.
        owner.codes.clear();
        k.filter->SetValue(0.3f);
        EXPECT_TRUE(k.filter->Active());
        k.filter->SetValue(0.3f);
        k.filter->SetValue(0);
        EXPECT_FALSE(k.filter->Active());
        // Three calls give four notices. This fits two for a call that changes the value and also
        // switches the filter, and none for repeating 0.3.
        EXPECT_EQ(owner.codes, (std::vector<Integer>{k.code, k.code, k.code, k.code}));
    }
}

TEST(DMOFilters, WithoutAMediaObjectTheFramesPass) {
    auto reverb = rtl::Create<TJEBDMOReverbFilter>(nullptr);
    EXPECT_FALSE(reverb->Ready()); // no format yet
    // Set while there is no media object. The filter keeps the value, and the last run below
    // relies on it once a format has made the object.
    reverb->SetValue(1);
    std::vector<float> v = filtertest::Noise(2 * 4000, 4); // past the first reflections
    const std::vector<float> before = v;
    RunFilter(*reverb, v, 2);
    EXPECT_EQ(v, before);
    // A refused rate leaves the filter without an object but does not spoil it: the next valid
    // format makes it ready again.
    reverb->SetFormat(2, 5000000); // a rate no object accepts
    EXPECT_FALSE(reverb->Ready());
    reverb->SetFormat(2, 44100);
    EXPECT_TRUE(reverb->Ready());
    RunFilter(*reverb, v, 2);
    EXPECT_NE(v, before);
}

TEST(DMOFilters, FiniteOverNoiseAtTheirValues) {
    for (Integer channels : {1, 2, 6})
        for (float value : {0.001f, 0.5f, 1.0f})
            for (auto& f : AllEffects(channels, 48000)) {
                f->SetValue(value);
                std::vector<float> v = filtertest::Noise(std::size_t(channels) * 24000, 9);
                // The second half is silence, so what comes out there is the effect's own tail.
                // Feedback that grew instead of decaying would break the bound of 100.
                std::fill(v.begin() + std::ptrdiff_t(v.size() / 2), v.end(), 0.0f);
                RunFilter(*f, v, channels);
                for (float x : v)
                    ASSERT_TRUE(std::isfinite(x) && std::fabs(x) < 100)
                        << rtl::Utf16ToUtf8(f->ClassName()) << " " << value;
            }
}

TEST(DMOFilters, SettingsLoadAndSave) {
    TVUXIniFile ini;
    // These fractions are exact in binary, which lets the checks below compare for equality.
    const float values[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    // The keys must stand in the order in which AllEffects builds the filters, because both are
    // used with the same index.
    const char16_t* keys[4] = {u"DMOReverbFilter", u"DMOEchoFilter", u"DMOChorusFilter", u"DMOFlangerFilter"};
    auto saved = AllEffects(2, 44100);
    for (int i = 0; i < 4; ++i) {
        saved[std::size_t(i)]->SetValue(values[i]);
        saved[std::size_t(i)]->ConfigSave(ini);
        EXPECT_EQ(ini.ReadFloat(SoundOutSection, keys[i], 0), values[i]);
    }
    auto loaded = AllEffects(2, 44100);
    for (int i = 0; i < 4; ++i) {
        loaded[std::size_t(i)]->ConfigLoad(ini);
        EXPECT_EQ(loaded[std::size_t(i)]->Value(), values[i]);
        EXPECT_TRUE(loaded[std::size_t(i)]->Active());
        loaded[std::size_t(i)]->ResetToDefaults();
        loaded[std::size_t(i)]->ConfigSave(ini);
        // Saving a filter at its default removes the key written earlier, so the settings hold no
        // entry for it.
        EXPECT_FALSE(ini.ExistsKey(SoundOutSection, keys[i]));
    }
}

// The copy for the chain as it was takes the running object (with its tail); the original goes
// on with a new one.
TEST(DMOFilters, StateCopyTakesTheRunningObject) {
    auto echo = Make<TJEBDMOEchoFilter>(2, 44100);
    echo->SetValue(0.5f);
    // Kept for comparing addresses; the test takes no reference of its own.
    IMediaObject* running = echo->MediaObject();
    auto copy = echo->SaveStateAndReinitialize();
    auto* e = dynamic_cast<TJEBDMOEchoFilter*>(copy.get());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->MediaObject(), running);
    EXPECT_EQ(e->Value(), 0.5f);
    EXPECT_TRUE(e->Active());
    EXPECT_TRUE(echo->Ready());
    // The copy still holds the old object, so the new one cannot have been given the same address
    // by chance.
    EXPECT_NE(echo->MediaObject(), running);
}

TEST(DMOFilters, BlockPathAllocatesNothing) {
    if (!alloc_count::Install()) GTEST_SKIP() << "no sanitizer malloc hooks";
    for (auto& f : AllEffects(2, 44100)) {
        f->SetValue(0.8f);
        // The block is built and filled before the count starts, so its own memory is not charged
        // to Process.
        TJEBSamples block(2, 4096);
        block.AddCount(4096);
        EXPECT_EQ(alloc_count::During([&] {
                      for (int i = 0; i < 3; ++i)
                          f->Process(block);
                  }),
                  0);
    }
}

// The user interface moves the value while the device thread processes.
TEST(DMOFilters, ValueFromAnotherThreadWhileProcessing) {
    auto flanger = Make<TJEBDMOFlangerFilter>(2, 44100);
    flanger->SetValue(0.1f);
    std::thread ui([&] {
        // The values run from 0.005 to 0.995. The added 0.005 keeps them off zero, which would
        // switch the filter off; the last step, 300, gives 0.005, so the filter must still be
        // active at the end.
        for (int i = 1; i <= 300; ++i)
            flanger->SetValue(float(i % 100) / 100 + 0.005f);
    });
    TJEBSamples block(2, 512);
    for (int i = 0; i < 300; ++i) {
        block.Flush(true);
        block.AddCount(512);
        block.Items()[0] = 1;
        flanger->Process(block);
    }
    // The thread uses the flanger by reference, so it has to finish before the final check and
    // before the filter is destroyed.
    ui.join();
    EXPECT_TRUE(flanger->Active());
}
