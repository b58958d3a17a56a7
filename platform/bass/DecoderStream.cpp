// Channels over decoders that deliver float frames (add-on decoders, tracker modules): the
// frames are converted to the channel's output format here.

#include "platform/bass/Channel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace bass {
namespace {

// Turns the float frames of a decoder callback table into 8-bit, 16-bit or float output, chosen by
// the channel flags. Read pulls blocks into a scratch buffer, Convert writes them to the caller's
// memory, and the position advances by the frames delivered. Positions and lengths are in frames,
// buffer sizes in bytes, with FrameBytes linking the two. Once the decoder returns no frames the
// channel stays ended until a successful Seek. Nothing here takes the channel's lock, so callers
// must hold it.
class DecoderChannel final : public Channel {
public:
    DecoderChannel(const BASS_ADDON_DECODER& decoder, void* inst, const BASS_ADDON_STREAMDESC& desc,
                   DWORD flags)
        : decoder_(decoder), inst_(inst), desc_(desc), flags_(flags) {}
    ~DecoderChannel() override {
        if (decoder_.Free) decoder_.Free(inst_);
    }

    void Info(BASS_CHANNELINFO* info) const override {
        std::memset(info, 0, sizeof(*info));
        info->freq = desc_.freq;
        info->chans = desc_.chans;
        info->flags =
            flags_ & (BASS_SAMPLE_8BITS | BASS_SAMPLE_FLOAT | BASS_STREAM_PRESCAN | BASS_STREAM_DECODE);
        info->ctype = desc_.ctype;
        info->origres = desc_.origres;
        info->plugin = plugin;
    }

    DWORD SampleBytes() const {
        return (flags_ & BASS_SAMPLE_8BITS) ? 1 : (flags_ & BASS_SAMPLE_FLOAT) ? 4 : 2;
    }
    DWORD FrameBytes() const override { return desc_.chans * SampleBytes(); }
    int64_t LengthFrames() const override {
        // The descriptor marks an unknown length with all bits set; it becomes -1, which Seek and
        // Read test for before applying any limit.
        return desc_.length == static_cast<QWORD>(-1) ? -1 : static_cast<int64_t>(desc_.length);
    }
    int64_t PositionFrames() const override { return position_; }

    int Seek(int64_t frame) override {
        // Seeking to exactly the length is allowed; the next Read of a whole frame or more then
        // reports the end.
        if (frame < 0 || (LengthFrames() >= 0 && frame > LengthFrames())) return BASS_ERROR_POSITION;
        if (!decoder_.Seek || !decoder_.Seek(inst_, static_cast<QWORD>(frame))) return BASS_ERROR_POSITION;
        // Updated only after the decoder has moved, so a failed seek leaves the position and the
        // ended state as they were.
        position_ = frame;
        ended_ = false;
        return BASS_OK;
    }

    int64_t Read(uint8_t* out, DWORD length) override {
        const DWORD fb = FrameBytes();
        DWORD frames = length / fb;
        // A known length caps the request: with 10000 frames in all and the position at 9000, a
        // request for 4096 frames becomes 1000.
        if (LengthFrames() >= 0)
            frames = static_cast<DWORD>(std::min<int64_t>(frames, LengthFrames() - position_));
        DWORD done = 0;
        while (done < frames && !ended_) {
            const DWORD want = std::min<DWORD>(frames - done, kBlock);
            scratch_.resize(static_cast<size_t>(want) * desc_.chans);
            // Counted in frames, not samples; the cap keeps a larger count from the decoder from
            // running past the scratch buffer and the output.
            const DWORD got = std::min(want, decoder_.Read(inst_, scratch_.data(), want));
            if (got == 0) {
                ended_ = true;
                break;
            }
            Convert(scratch_.data(), static_cast<size_t>(got) * desc_.chans,
                    out + static_cast<size_t>(done) * fb);
            done += got;
        }
        position_ += done;
        // A request smaller than one frame returns 0 instead of the end error, since it says
        // nothing about the stream.
        if (done == 0 && length >= fb) {
            SetError(BASS_ERROR_ENDED);
            return -1;
        }
        return static_cast<int64_t>(done) * fb;
    }

    const char* Tags(DWORD type) override { return decoder_.Tags ? decoder_.Tags(inst_, type) : nullptr; }

private:
    static constexpr DWORD kBlock = 4096;

    void Convert(const float* in, size_t n, uint8_t* out) const {
        if (flags_ & BASS_SAMPLE_FLOAT) {
            std::memcpy(out, in, n * sizeof(float));
        } else if (flags_ & BASS_SAMPLE_8BITS) {
            // Unsigned with silence at 128: -1.0 gives 0, while 1.0 gives 256 and is clamped to
            // 255.
            for (size_t i = 0; i < n; ++i)
                out[i] = static_cast<uint8_t>(std::clamp(std::lrintf(in[i] * 128.0f) + 128, 0L, 255L));
        } else {
            auto* o = reinterpret_cast<int16_t*>(out);
            // Full scale is lopsided: -1.0 gives -32768, but 1.0 gives 32768 and must be clamped
            // to 32767 or it would wrap negative.
            for (size_t i = 0; i < n; ++i)
                o[i] = static_cast<int16_t>(std::clamp(std::lrintf(in[i] * 32768.0f), -32768L, 32767L));
        }
    }

    BASS_ADDON_DECODER decoder_;
    void* inst_;
    BASS_ADDON_STREAMDESC desc_;
    DWORD flags_;
    int64_t position_ = 0;
    bool ended_ = false;
    std::vector<float> scratch_;
};

} // namespace

std::shared_ptr<Channel> MakeDecoderChannel(const BASS_ADDON_DECODER& decoder, void* inst,
                                            const BASS_ADDON_STREAMDESC& desc, DWORD flags) {
    return std::make_shared<DecoderChannel>(decoder, inst, desc, flags);
}

} // namespace bass
