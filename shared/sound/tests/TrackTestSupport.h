#pragma once
// Helpers of the data-stream and crossfading-stream tests: a decoder over PCM in memory, a
// virtual file with clip times, a window that records the stream's posted messages, and the
// player's pipeline pulled through an offline sink (the mixer asked for bytes as a device would,
// as fast as the test runs).

#include "platform/win/ObjectInstance.h"
#include "platform/win/WinUser.h"
#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/core/ZOLV.Core.ApiWrappers.h"
#include "shared/core/ZOLV.FileManager.VirtualFiles.h"
#include "shared/sound/JEB.Mixer.h"
#include "shared/sound/JEB.Player.Stream.h"
#include "shared/sound/JEB.Player.h"
#include "shared/sound/JEB.SpeedControl.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace tracktest {

// PCM bytes of one stream: 16-bit or float, any rate and channel count. Reads give at most
// chunk bytes (0: all asked), so partial frames reach the data stream too.
class TMemoryDecoder : public TInterfacedObject, public IZOLVAudioDecoder {
    ZOLV_INTERFACES(TInterfacedObject, IZOLVAudioDecoder)
public:
    TMemoryDecoder(std::string pcm, Integer rate, Integer channels, Integer format = ZOLV_SAMPLE_FORMAT_16BIT)
        : pcm_(std::move(pcm)), rate_(rate), channels_(channels), format_(format) {}

    bool seekable = true, realTime = false;
    Integer chunk = 0;
    std::atomic<Integer> seeks{0};

    ZOLV_BOOL GetFileInfo(IZOLVFileInfo*) noexcept override { return ZOLV_FALSE; }
    ZOLV_BOOL GetStreamInfo(Integer* rate, Integer* channels, Integer* format) noexcept override {
        *rate = rate_;
        *channels = channels_;
        *format = format_;
        return ZOLV_TRUE;
    }
    ZOLV_BOOL IsSeekable() noexcept override { return seekable ? ZOLV_TRUE : ZOLV_FALSE; }
    ZOLV_BOOL IsRealTimeStream() noexcept override { return realTime ? ZOLV_TRUE : ZOLV_FALSE; }
    Int64 GetAvailableData() noexcept override { return Int64(pcm_.size()) - position_; }
    Int64 GetSize() noexcept override { return Int64(pcm_.size()); }
    Int64 GetPosition() noexcept override { return position_; }
    ZOLV_BOOL SetPosition(Int64 position) noexcept override {
        const Int64 frame = channels_ * (format_ == ZOLV_SAMPLE_FORMAT_16BIT ? 2 : 4);
        position_ = std::clamp<Int64>(position / frame * frame, 0, Int64(pcm_.size()));
        ++seeks;
        return ZOLV_TRUE;
    }
    Integer Read(void* buffer, Integer count) noexcept override {
        Integer n = Integer(std::min<Int64>(count, Int64(pcm_.size()) - position_));
        if (chunk > 0) n = std::min(n, chunk);
        if (n <= 0) return 0;
        std::memcpy(buffer, pcm_.data() + position_, std::size_t(n));
        position_ += n;
        return n;
    }

private:
    std::string pcm_;
    Integer rate_, channels_, format_;
    Int64 position_ = 0;
};

// 16-bit PCM of a function of (frame, channel) in -1..1.
template <class F> std::string Pcm16(Integer frames, Integer channels, F&& f) {
    std::string s(std::size_t(frames * channels) * 2, '\0');
    for (Integer i = 0; i < frames; ++i)
        for (Integer c = 0; c < channels; ++c) {
            const auto v = SmallInt(std::clamp(std::lround(f(i, c) * 32767.0), -32768l, 32767l));
            std::memcpy(&s[std::size_t(i * channels + c) * 2], &v, 2);
        }
    return s;
}

// A virtual file (a cue-sheet track) with its address and clip times (-1: none).
class TTestVirtualFile : public TZOLVCustomVirtualFile {
public:
    TTestVirtualFile(const UnicodeString& address, double start, double finish) {
        address_ = address;
        clipStart_ = start;
        clipFinish_ = finish;
    }

protected:
    bool FillFileInfo(TNUQCustomFileInfo*) override { return false; }
};

inline ComPtr<IZOLVVirtualFile> VirtualFile(const UnicodeString& address, double start, double finish) {
    return ComPtr<IZOLVVirtualFile>(new TTestVirtualFile(address, start, finish));
}

// A hidden window on the test thread that keeps what was posted to it.
class TMessageLog {
public:
    struct Entry {
        UINT msg;
        WPARAM w;
        LPARAM l;
    };
    TMessageLog() {
        hwnd_ = AllocateHWnd([this](TMessage& m) { entries_.push_back({m.Msg, m.WParam, m.LParam}); });
    }
    ~TMessageLog() { DeallocateHWnd(hwnd_); }
    HWND hwnd() const { return hwnd_; }
    // Dispatches what is queued and returns everything seen so far.
    const std::vector<Entry>& Pump() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&m);
        return entries_;
    }
    Integer Count(UINT msg, LPARAM l = -1) {
        Pump();
        return Integer(std::count_if(entries_.begin(), entries_.end(),
                                     [&](const Entry& e) { return e.msg == msg && (l < 0 || e.l == l); }));
    }
    void Clear() {
        Pump();
        entries_.clear();
    }

private:
    HWND hwnd_ = nullptr;
    std::vector<Entry> entries_;
};

// The player's stages from the mixer to the crossfading stream, for a device format.
struct Pipeline {
    TMessageLog messages;
    TJEBStream stream{messages.hwnd()};
    TJEBSpeedControlFilter speed;
    TJEBDSPManager dsp;
    TJEBMixer mixer;

    explicit Pipeline(const TJEBStreamFormat& device) {
        speed.SetSource(&stream);
        dsp.SetSource(&speed);
        mixer.SetSource(&dsp);
        mixer.SetFormat(device);
    }
    // A track from a decoder.
    bool Add(IZOLVAudioDecoder* decoder, bool userAction = false, bool paused = false,
             IZOLVVirtualFile* virtualFile = nullptr, float start = 0, const UnicodeString& fileName = {}) {
        TJEBErrorLog log;
        TJEBStreamSourceParams params(&log);
        if (!fileName.empty()) params.SetFileName(fileName);
        params.Decoder = decoder;
        params.IsUserAction = userAction;
        params.VirtualFile = virtualFile;
        params.StartPosition = start;
        return stream.AddStream(params, paused);
    }
    // Device bytes of at most frames frames (fewer when the tracks end first).
    std::string Pull(Integer frames) {
        const Integer frameSize = mixer.StreamFormat().FrameSize;
        std::string out, piece(std::size_t(4096 * frameSize), '\0');
        for (Integer idle = 0; Integer(out.size()) < frames * frameSize && idle < 200;) {
            const Integer want = std::min(Integer(piece.size()), frames * frameSize - Integer(out.size()));
            const Integer n = mixer.GetData(piece.data(), want);
            out.append(piece.data(), std::size_t(n));
            if (n > 0) {
                idle = 0;
            } else {
                if (stream.GetIsEmpty()) break;
                ++idle;
            }
        }
        return out;
    }
    // Until every track has ended.
    std::string PullAll() { return Pull(1 << 26); }
};

inline std::vector<float> AsFloats(const std::string& bytes) {
    std::vector<float> v(bytes.size() / 4);
    std::memcpy(v.data(), bytes.data(), v.size() * 4);
    return v;
}

} // namespace tracktest
