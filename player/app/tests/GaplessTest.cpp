// Track changes as a listener hears them: three tracks cut by sox from one continuous signal at
// odd sample positions (WAV, FLAC by the reference encoder, and both mixed) play back to back
// through the playback controller into a capture device, which must record the unsplit signal
// sample for sample; with crossfading on the joins have no gap and no click and stay within the
// signal's range.
//
// The capture device pulls a block only when the test grants one, and the test grants the next
// only once the player's posted notices are handled and no load is running: the pulls follow
// the player's state, never the machine's speed.

#include "player/app/tests/PlayerTestSupport.h"

#include "shared/sound/JEB.Devices.h"
#include "shared/sound/JEB.Filters.Equalizer.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

using namespace playertest;

namespace {

constexpr Integer kRate = 44100;
constexpr Integer kBlockFrames = 2205;

// What the capture devices record, and the pulls the test allows.
struct CaptureSink {
    std::mutex lock;
    std::vector<float> samples; // interleaved stereo
    std::atomic<Integer> credits{0};
    std::atomic<Integer> pulls{0};
};
CaptureSink& Sink() {
    static CaptureSink sink;
    return sink;
}

class TCaptureDevice : public TJEBDevice {
    ZOLV_CLASS(TCaptureDevice, TJEBDevice)
public:
    static constexpr const char16_t* DeviceName = u"(test capture)";
    TCaptureDevice() : TJEBDevice(DeviceName) {}

protected:
    std::unique_ptr<TJEBDeviceFormatsEnumerator> DoCreateFormatsEnumerator() override {
        return std::make_unique<TJEBDeviceSingleFormatEnumerator>(
            TJEBStreamFormat::Create(sf32Float, 2, kRate));
    }
    TJEBDeviceAttributes DoGetAttributes() override { return {sodaVirtual}; }
    Integer DoGetBuffersLength() override { return kBlockFrames * format_.FrameSize; }
    bool DoOpen() override {
        block_.assign(std::size_t(kBlockFrames) * 2, 0.0f);
        return TJEBDevice::DoOpen();
    }
    void DoUpdateBuffers() override {
        CaptureSink& sink = Sink();
        if (sink.credits.load() <= 0) return;
        GetData(block_.data(), Integer(block_.size() * sizeof(float)));
        {
            std::lock_guard<std::mutex> guard(sink.lock);
            sink.samples.insert(sink.samples.end(), block_.begin(), block_.end());
        }
        --sink.credits;
        ++sink.pulls;
    }

private:
    std::vector<float> block_;
};

void RegisterCaptureDevice() {
    static const bool registered = [] {
        SoundOutDeviceManager()->RegisterMethod(
            [](TJEBDeviceList& list) { list.Add(TJEBDevicePtr(rtl::New<TCaptureDevice>())); });
        return true;
    }();
    (void)registered;
}

// The signal as 16-bit frames, read back by sox.
std::vector<int16_t> ReadPcm(const fs::path& file) {
    const fs::path raw = file.string() + ".raw";
    EXPECT_EQ(zolv::testing::RunTool({"sox", file.string(), "-t", "s16", "-L", raw.string()}), 0);
    const std::string bytes = zolv::testing::ReadFileBytes(raw);
    std::vector<int16_t> pcm(bytes.size() / 2);
    std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
    return pcm;
}

class GaplessTest : public ControllerFixture {
protected:
    void SetUp() override {
        ControllerFixture::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        ZOLV_REQUIRE_TOOL("flac");
        RegisterCaptureDevice();
        {
            std::lock_guard<std::mutex> guard(Sink().lock);
            Sink().samples.clear();
        }
        Sink().credits = 0;
        TJEBDeviceParams params;
        params.DeviceName = TCaptureDevice::DeviceName;
        Player().SetDeviceParams(params);
        Player().VolumeSettings().SetSmoothVolumeChange(false);
        Player().VolumeSettings().SetLevel(1.0f);
        ASSERT_FALSE(controller->GetEqualizer()->Active());

        // Two sweeps (one per channel), so no stretch of the signal repeats another.
        full = dir / "full.wav";
        ASSERT_EQ(
            zolv::testing::RunTool({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", full.string(), "synth",
                                    "4.2", "sine", "220:1760", "sine", "330:2640", "vol", "0.5"}),
            0);
        signal = ReadPcm(full);
        ASSERT_EQ(signal.size(), std::size_t(4.2 * kRate) * 2);
    }

    // The parts [0, 61001), [61001, 123457), [123457, end) of the signal, in the formats given.
    std::vector<fs::path> Cut(const std::vector<std::string>& formats) {
        const std::string cuts[3][2] = {{"0s", "61001s"}, {"61001s", "62456s"}, {"123457s", ""}};
        std::vector<fs::path> parts;
        for (int i = 0; i < 3; ++i) {
            const fs::path wav = dir / ("part" + std::to_string(i + 1) + ".wav");
            std::vector<std::string> argv = {"sox", full.string(), wav.string(), "trim", cuts[i][0]};
            if (!cuts[i][1].empty()) argv.push_back(cuts[i][1]);
            EXPECT_EQ(zolv::testing::RunTool(argv), 0);
            if (formats[std::size_t(i)] == "flac") {
                const fs::path flac = dir / ("part" + std::to_string(i + 1) + ".flac");
                EXPECT_EQ(
                    zolv::testing::RunTool({"flac", "--silent", "-f", "-o", flac.string(), wav.string()}), 0);
                parts.push_back(flac);
            } else {
                parts.push_back(wav);
            }
        }
        return parts;
    }

    // Plays the parts as one playlist and records them, granting one block at a time.
    std::vector<float> PlayAndCapture(const std::vector<fs::path>& parts) {
        TZOLVPlaylistStorage* list = AddPlaylist("parts", parts);
        PlaylistController()->PlaybackMode = ppmStopOnEnd;
        EXPECT_TRUE(controller->PlayStorage(list, 0, 0));
        bool started = false;
        const bool done = PumpUntil(
            [&] {
                if (Player().GetLoaderActive()) return false;
                if (Player().GetHasAudioStream()) started = true;
                // Done once the drain has closed the device: the mixer's last block is out.
                if (started && Player().GetState() == opsStop && Player().Device() == nullptr) return true;
                if (Sink().credits.load() == 0 && Player().Device() != nullptr) {
                    // Everything the last block set off is handled before the next one.
                    Pump();
                    if (!Player().GetLoaderActive()) Sink().credits = 1;
                }
                return false;
            },
            120000);
        EXPECT_TRUE(done) << "pulls: " << Sink().pulls.load();
        std::lock_guard<std::mutex> guard(Sink().lock);
        return Sink().samples;
    }

    fs::path full;
    std::vector<int16_t> signal;
};

// Where the signal begins in the capture: its first sound-carrying frame lines up with the
// capture's first.
std::size_t Offset(const std::vector<float>& capture, const std::vector<int16_t>& signal) {
    std::size_t firstSignal = 0, firstCapture = 0;
    while (firstSignal < signal.size() && signal[firstSignal] == 0)
        ++firstSignal;
    while (firstCapture < capture.size() && capture[firstCapture] == 0)
        ++firstCapture;
    firstSignal -= firstSignal % 2;
    firstCapture -= firstCapture % 2;
    return firstCapture >= firstSignal ? firstCapture - firstSignal : 0;
}

TEST_F(GaplessTest, ThreeCutTracksPlayBackAsTheUnsplitSignal) {
    for (const std::vector<std::string>& formats :
         {std::vector<std::string>{"wav", "wav", "wav"}, std::vector<std::string>{"flac", "flac", "flac"},
          std::vector<std::string>{"flac", "wav", "flac"}}) {
        SCOPED_TRACE(formats[0] + "/" + formats[1] + "/" + formats[2]);
        {
            std::lock_guard<std::mutex> guard(Sink().lock);
            Sink().samples.clear();
        }
        recorder->Clear();
        const std::vector<float> capture = PlayAndCapture(Cut(formats));
        ASSERT_EQ(recorder->started.size(), 3u);
        ASSERT_GE(capture.size(), signal.size());
        const std::size_t offset = Offset(capture, signal);
        std::size_t mismatches = 0, first = 0;
        for (std::size_t i = 0; i < signal.size(); ++i) {
            const float expected = float(signal[i]) / 32768.0f;
            if (offset + i >= capture.size() || capture[offset + i] != expected) {
                if (mismatches++ == 0) first = i;
            }
        }
        EXPECT_EQ(mismatches, 0u) << "first at frame " << first / 2 << " (parts meet at 61001 and 123457)";
        for (std::size_t i = 0; i < capture.size(); ++i) {
            if (i < offset || i >= offset + signal.size()) {
                ASSERT_EQ(capture[i], 0.0f) << "outside at " << i;
            }
        }
    }
}

TEST_F(GaplessTest, CrossfadedJoinsHaveNoGapAndNoClick) {
    TJEBStreamFadingOptions fading;
    fading.SetEnabled(true);
    fading.SetCrossMixing(true);
    fading.SetCrossMixingTime(500);
    fading.SetFadeIn(true);
    fading.SetFadeInTime(500);
    fading.SetFadeOut(true);
    fading.SetFadeOutTime(500);
    Player().Settings().SetFading(sarAutomatic, fading);

    const std::vector<float> capture = PlayAndCapture(Cut({"wav", "flac", "wav"}));
    ASSERT_EQ(recorder->started.size(), 3u);

    float peak = 0, step = 0;
    double power = 0;
    for (std::size_t i = 0; i < signal.size(); ++i) {
        const double v = signal[i] / 32768.0;
        power += v * v;
        peak = std::max(peak, std::fabs(float(signal[i]) / 32768.0f));
        if (i >= 2) step = std::max(step, std::fabs(float(signal[i] - signal[i - 2]) / 32768.0f));
    }
    const float level = float(std::sqrt(power / double(signal.size())));
    // The sounding stretch of the capture.
    std::size_t begin = 0, end = capture.size();
    while (begin < end && capture[begin] == 0)
        ++begin;
    while (end > begin && capture[end - 1] == 0)
        --end;
    begin -= begin % 2;
    ASSERT_GT(end - begin, std::size_t(kRate) * 2 * 3);

    float capturePeak = 0, captureStep = 0, quietest = 1;
    for (std::size_t i = begin; i < end; ++i) {
        capturePeak = std::max(capturePeak, std::fabs(capture[i]));
        if (i >= begin + 2) captureStep = std::max(captureStep, std::fabs(capture[i] - capture[i - 2]));
    }
    // Level in windows of 10 ms up to the last track's own fade-out (its last 500 ms).
    const std::size_t window = std::size_t(kRate / 100) * 2;
    const std::size_t fadeOut = std::size_t(kRate / 2) * 2;
    for (std::size_t at = begin; at + window + fadeOut <= end; at += window) {
        double sum = 0;
        for (std::size_t i = at; i < at + window; ++i)
            sum += double(capture[i]) * capture[i];
        quietest = std::min(quietest, float(std::sqrt(sum / double(window))));
    }
    EXPECT_LE(capturePeak, peak + 1e-6f);
    EXPECT_LE(captureStep, step * 1.05f + 1e-4f);
    // No gap: a join stays above a tenth of the signal's level (about 0.35). How deep the fades
    // meet varies by some tens of milliseconds with the prebuffer thread's turns (it mixes ahead
    // of the device), so this asks for sound, not for the fades' exact overlap.
    EXPECT_GT(quietest, level / 10) << "level " << level;
    // Overlapping tracks make the whole shorter than the signal.
    EXPECT_LT(end - begin, signal.size());
}

} // namespace

ZOLV_CLASS_IMPL(TCaptureDevice)
