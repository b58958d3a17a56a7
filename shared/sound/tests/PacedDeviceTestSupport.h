#pragma once
// A silent output device for the player's tests whose playback follows the test, not the clock:
// it plays one 50 ms block each time the test grants one. The test grants the next block once
// the last one is played and everything it set off (end-of-track triggers, stream changes) is
// handled, and, unless it asks otherwise, only while no load runs: so a track cannot end while
// the next one is still loading or while the test is still looking at it, however slow the
// machine is. The null device plays in real time and would leave all that to the machine's
// speed.
//
// Threading story: the device's feeding thread pulls a block and then takes its credit; the
// test's thread grants a credit only when none is left. They meet only in the pace's atomics,
// so everything the pull posted is in the queue before the test sees the credit gone; the
// recording, which the test reads while blocks may still play, is under its own lock.

#include "shared/sound/JEB.Devices.h"
#include "shared/sound/JEB.Player.h"
#include "shared/sound/tests/PumpTestSupport.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace pacedtest {

constexpr Integer kRate = 44100;
constexpr Integer kBlockFrames = 2205; // 50 ms

// The process's pace (tests of one binary run one after another). While `recording` is set the
// played blocks are kept in `recorded` (interleaved stereo, under `recordLock`), each whole once
// its credit is taken.
// With a `depth` the device holds that many blocks pulled and not yet played, as a sound server
// does (its latency, dropped by a flush); a credit then plays the oldest.
struct Pace {
    std::atomic<Integer> credits{0};
    std::atomic<Integer> pulls{0};
    std::atomic<bool> recording{false};
    std::mutex recordLock;
    std::vector<float> recorded; // under recordLock
    // The samples recorded so far, and a copy of them.
    std::size_t RecordedSize() {
        std::lock_guard<std::mutex> hold(recordLock);
        return recorded.size();
    }
    std::vector<float> Recorded() {
        std::lock_guard<std::mutex> hold(recordLock);
        return recorded;
    }
    void ClearRecorded() {
        std::lock_guard<std::mutex> hold(recordLock);
        recorded.clear();
    }
    std::atomic<Integer> depth{0};
};
inline Pace& ThePace() {
    static Pace pace;
    return pace;
}

class TPacedDevice : public TJEBDevice {
public:
    static constexpr const char16_t* DeviceName = u"(test paced)";
    TPacedDevice() : TJEBDevice(DeviceName) {}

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
        Pace& pace = ThePace();
        if (pace.credits.load() <= 0) return;
        while (Integer(held_.size()) <= pace.depth.load()) {
            GetData(block_.data(), Integer(block_.size() * sizeof(float)));
            held_.push_back(block_);
            ++pace.pulls;
        }
        if (pace.recording) {
            std::lock_guard<std::mutex> hold(pace.recordLock);
            pace.recorded.insert(pace.recorded.end(), held_.front().begin(), held_.front().end());
        }
        held_.erase(held_.begin());
        // The latency is read without the lock: published after the change.
        heldCount_ = Integer(held_.size());
        --pace.credits;
    }
    void DoFlush() override {
        held_.clear();
        heldCount_ = 0;
    }
    double DoGetLatency() override { return double(heldCount_.load()) * kBlockFrames / kRate; }

private:
    std::vector<float> block_;
    std::vector<std::vector<float>> held_; // under the device lock
    std::atomic<Integer> heldCount_{0};
};

// Puts the player on the paced device, with no block granted yet.
inline void UsePacedDevice(TJEBPlayer& player) {
    static const bool registered = [] {
        SoundOutDeviceManager()->RegisterMethod(
            [](TJEBDeviceList& list) { list.Add(TJEBDevicePtr(rtl::New<TPacedDevice>())); });
        return true;
    }();
    (void)registered;
    ThePace().credits = 0;
    ThePace().recording = false;
    ThePace().ClearRecorded();
    ThePace().depth = 0;
    TJEBDeviceParams params;
    params.DeviceName = TPacedDevice::DeviceName;
    player.SetDeviceParams(params);
}

// Whether playback goes on while the player loads a track.
enum class TWhileLoading { Wait, Play };

// One step of playback: the next block once the last one is played and its notices are handled.
inline void Step(TJEBPlayer& player, TWhileLoading whileLoading = TWhileLoading::Wait) {
    if (player.Device() == nullptr || ThePace().credits.load() > 0) return;
    pumptest::Pump();
    if (whileLoading == TWhileLoading::Wait && player.GetLoaderActive()) return;
    ThePace().credits = 1;
}

// pumptest::PumpUntil that plays on step by step meanwhile.
template <class F>
bool PlayUntil(TJEBPlayer& player, F&& done, DWORD timeoutMs = 60000,
               TWhileLoading whileLoading = TWhileLoading::Wait) {
    return pumptest::PumpUntil(
        [&] {
            if (done()) return true;
            Step(player, whileLoading);
            return false;
        },
        timeoutMs);
}

} // namespace pacedtest
