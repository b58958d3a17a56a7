// WMA encoding for the WMA add-on: FFmpeg's wmav2 encoder in an ASF file (or through the
// caller's procedure). Samples come interleaved (float, 16- or 8-bit); the encoder takes
// planar float frames of its own size, so input is gathered until a frame is full. Tags set
// before the first write go into the ASF header.

#include "platform/bass/addons/bass_wma.h"

#include "platform/bass/Ffmpeg.h"
#include "platform/bass/FileNames.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The last error lives in the host library, so it is set through the add-on table; without a table
// the code is dropped.
void SetError(int code) {
    if (auto* t = static_cast<const BASS_ADDON_FUNCTIONS*>(BASS_GetConfigPtr(BASS_CONFIG_ADDON)))
        t->SetError(code);
}

// Sample rates must match one of these exactly; another rate fails with BASS_ERROR_FORMAT and is
// not resampled.
constexpr DWORD kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
// Bit rates offered, highest first; each rate and channel count takes those that leave the
// encoder between 0.5 and 6 bits a sample frame.
constexpr DWORD kBitrates[] = {320000, 256000, 192000, 160000, 128000, 96000, 80000, 64000, 48000, 40000,
                               32000,  24000,  20000,  16000,  12000,  10000, 8000,  6000,  5000};
// VBR qualities (percent); mapped to a bit rate for the CBR encoder underneath.
constexpr DWORD kQualities[] = {100, 98, 90, 75, 50, 25, 10};

bool ValidFormat(DWORD freq, DWORD chans) {
    return (chans == 1 || chans == 2) &&
           std::find(std::begin(kRates), std::end(kRates), freq) != std::end(kRates);
}

// The division by chans makes this bits per sample of one channel. At 44100 Hz stereo (88200
// samples a second) the range is 44100 to 529200, so 48000 to 320000 remain from kBitrates. The
// separate floor is 24000 for stereo and 12000 for mono.
bool BitrateFits(DWORD freq, DWORD chans, DWORD bitrate) {
    const double perFrame = double(bitrate) / (double(freq) * chans);
    return perFrame >= 0.5 && perFrame <= 6.0 && bitrate >= 24000 / (chans == 1 ? 2 : 1);
}

// Picks the fitting rate nearest to the target. Quality 50 at 44100 Hz stereo gives 2.4 bits, a
// target of 211680, and so 192000 rather than 256000. On a tie the higher rate stays, as the list
// descends and the comparison is strict. Returns 0 if nothing fits.
DWORD QualityBitrate(DWORD freq, DWORD chans, DWORD quality) {
    // 10 % → about 1 bit a frame, 100 % → about 4.
    const double bits = 0.8 + 3.2 * std::clamp<DWORD>(quality, 1, 100) / 100.0;
    DWORD best = 0;
    for (DWORD b : kBitrates)
        if (BitrateFits(freq, chans, b) && (best == 0 || std::abs(double(b) - bits * freq * chans) <
                                                             std::abs(double(best) - bits * freq * chans)))
            best = b;
    return best;
}

// Owns the FFmpeg objects of one output. Open fills it step by step and may drop it half built, so
// the pointers start null and the destructor copes with those not yet set.
struct Encoder {
    AVFormatContext* oc = nullptr;
    AVCodecContext* cc = nullptr;
    AVStream* st = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* pkt = nullptr;
    DWORD chans = 0;
    DWORD flags = 0;
    bool headerDone = false;
    // The channels are filled and emptied together, so their lengths stay equal and fifo[0] can
    // stand for all of them in Drain.
    std::vector<std::vector<float>> fifo; // per channel
    WMENCODEPROC* proc = nullptr;
    void* user = nullptr;
    HWMENCODE handle = 0;
    bool headSent = false;

    ~Encoder() {
        ffmpeg::av_packet_free(&pkt);
        ffmpeg::av_frame_free(&frame);
        ffmpeg::avcodec_free_context(&cc);
        if (oc) {
            if (oc->pb && !(oc->oformat->flags & AVFMT_NOFILE)) {
                // avio_context_free does not release the I/O buffer, so the buffer allocated in
                // Open goes first. A file context was opened by avio_open and is closed with
                // avio_closep, which also writes out what is still buffered.
                if (proc) {
                    ffmpeg::av_freep(&oc->pb->buffer);
                    ffmpeg::avio_context_free(&oc->pb);
                } else {
                    ffmpeg::avio_closep(&oc->pb);
                }
            }
            ffmpeg::avformat_free_context(oc);
        }
    }

    // Encodes the whole frames gathered so far; with flush also the remainder, then the encoder's
    // own backlog. With a frame size of 2048, 5000 samples give two frames and leave 904; a flush
    // pads those with 1144 zeros.
    bool Drain(bool flush) {
        // The header waits until here so that tags can still be added after opening. Even a write
        // of zero length gets this far and ends the time for tags.
        if (!headerDone) {
            if (ffmpeg::avformat_write_header(oc, nullptr) < 0) return false;
            headerDone = true;
        }
        const int n = cc->frame_size;
        while (fifo[0].size() >= static_cast<size_t>(n) || (flush && !fifo[0].empty())) {
            // The encoder may still hold a reference to the previous frame's buffer, so it must
            // not be overwritten without this call.
            if (ffmpeg::av_frame_make_writable(frame) < 0) return false;
            const size_t take = std::min<size_t>(n, fifo[0].size());
            for (DWORD c = 0; c < chans; ++c) {
                auto* dst = reinterpret_cast<float*>(frame->data[c]);
                std::memcpy(dst, fifo[c].data(), take * sizeof(float));
                std::fill(dst + take, dst + n, 0.0f); // the last frame is padded
                fifo[c].erase(fifo[c].begin(), fifo[c].begin() + take);
            }
            frame->nb_samples = n;
            if (!Send(frame)) return false;
        }
        return !flush || Send(nullptr);
    }

    // Hands one frame to the encoder and writes out the packets that are ready. A null frame
    // starts the encoder's final drain, after which it takes no more input.
    bool Send(AVFrame* f) {
        if (ffmpeg::avcodec_send_frame(cc, f) < 0) return false;
        for (;;) {
            const int r = ffmpeg::avcodec_receive_packet(cc, pkt);
            // Both are normal ends of the loop: EAGAIN means the encoder wants another frame, EOF
            // that the drain is complete.
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r < 0) return false;
            ffmpeg::av_packet_rescale_ts(pkt, cc->time_base, st->time_base);
            pkt->stream_index = st->index;
            if (ffmpeg::av_interleaved_write_frame(oc, pkt) < 0) return false;
        }
    }

    // Called by FFmpeg when the I/O buffer is written out. The first block is marked as the head
    // and later ones as data; the result is size whatever the caller's procedure did.
    static int WriteProc(void* opaque, uint8_t* buf, int size) { // FFmpeg 5 passes it unconst
        auto* e = static_cast<Encoder*>(opaque);
        e->proc(e->handle, e->headSent ? BASS_WMA_ENCODE_DATA : BASS_WMA_ENCODE_HEAD, buf,
                static_cast<DWORD>(size), e->user);
        e->headSent = true;
        return size;
    }
};

// Guards the map and the handle counter, not the encoders themselves, so calls on one handle must
// not overlap.
std::mutex g_lock;
std::map<HWMENCODE, std::shared_ptr<Encoder>> g_encoders;
HWMENCODE g_next = 0;

HWMENCODE Open(DWORD freq, DWORD chans, DWORD flags, DWORD bitrate, const std::string* path,
               WMENCODEPROC* proc, void* user) {
    if (!ffmpeg::Available()) {
        SetError(BASS_ERROR_NOTAVAIL);
        return 0;
    }
    if (!ValidFormat(freq, chans)) {
        SetError(BASS_ERROR_FORMAT);
        return 0;
    }
    // Values up to 100 are read as a quality. 0 is clamped to 1, which at 44100 Hz stereo selects
    // 80000.
    if (bitrate <= 100) // a VBR quality
        bitrate = QualityBitrate(freq, chans, bitrate);
    if (!bitrate || !BitrateFits(freq, chans, bitrate)) {
        SetError(BASS_ERROR_ILLPARAM);
        return 0;
    }
    // From here on each early return releases what has been built, through the destructor.
    auto e = std::make_shared<Encoder>();
    e->chans = chans;
    e->flags = flags;
    e->proc = proc;
    e->user = user;
    const AVCodec* codec = ffmpeg::avcodec_find_encoder(AV_CODEC_ID_WMAV2);
    if (!codec || ffmpeg::avformat_alloc_output_context2(&e->oc, nullptr, "asf", nullptr) < 0) {
        SetError(BASS_ERROR_CODEC);
        return 0;
    }
    e->st = ffmpeg::avformat_new_stream(e->oc, nullptr);
    e->cc = ffmpeg::avcodec_alloc_context3(codec);
    e->frame = ffmpeg::av_frame_alloc();
    e->pkt = ffmpeg::av_packet_alloc();
    if (!e->st || !e->cc || !e->frame || !e->pkt) {
        SetError(BASS_ERROR_MEM);
        return 0;
    }
    e->cc->sample_fmt = AV_SAMPLE_FMT_FLTP;
    e->cc->sample_rate = static_cast<int>(freq);
    ffmpeg::av_channel_layout_default(&e->cc->ch_layout, static_cast<int>(chans));
    e->cc->bit_rate = bitrate;
    e->cc->time_base = AVRational{1, static_cast<int>(freq)};
    // Must be set before avcodec_open2, as the encoder then puts its setup data where the
    // container header can take it.
    if (e->oc->oformat->flags & AVFMT_GLOBALHEADER) e->cc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (ffmpeg::avcodec_open2(e->cc, codec, nullptr) < 0 ||
        ffmpeg::avcodec_parameters_from_context(e->st->codecpar, e->cc) < 0) {
        SetError(BASS_ERROR_CODEC);
        return 0;
    }
    e->st->time_base = e->cc->time_base;
    e->frame->format = AV_SAMPLE_FMT_FLTP;
    e->frame->sample_rate = e->cc->sample_rate;
    // av_frame_get_buffer sizes the planes from these fields, and frame_size is known only once
    // the codec is open.
    e->frame->nb_samples = e->cc->frame_size;
    ffmpeg::av_channel_layout_copy(&e->frame->ch_layout, &e->cc->ch_layout);
    if (ffmpeg::av_frame_get_buffer(e->frame, 0) < 0) {
        SetError(BASS_ERROR_MEM);
        return 0;
    }
    e->fifo.resize(chans);
    if (path) {
        // "file:" keeps a name that looks like a URL or a protocol a plain file.
        if (ffmpeg::avio_open(&e->oc->pb, ("file:" + *path).c_str(), AVIO_FLAG_WRITE) < 0) {
            SetError(BASS_ERROR_CREATE);
            return 0;
        }
    } else {
        constexpr int kBuffer = 32 * 1024;
        auto* buf = static_cast<uint8_t*>(ffmpeg::av_malloc(kBuffer));
        // The context keeps a raw pointer to the encoder, which stays valid because the object is
        // on the heap and owns the context. With no seek callback the muxer cannot go back to
        // amend its header.
        e->oc->pb =
            buf ? ffmpeg::avio_alloc_context(buf, kBuffer, 1, e.get(), nullptr, &Encoder::WriteProc, nullptr)
                : nullptr;
        if (!e->oc->pb) {
            ffmpeg::av_free(buf);
            SetError(BASS_ERROR_MEM);
            return 0;
        }
    }
    std::lock_guard<std::mutex> g(g_lock);
    // 0 means failure to callers, so it is skipped when the counter wraps, as are handles still in
    // use.
    do {
        ++g_next;
    } while (g_next == 0 || g_encoders.count(g_next));
    e->handle = g_next;
    g_encoders[g_next] = e;
    SetError(BASS_OK);
    return g_next;
}

// The returned shared_ptr keeps the encoder alive for the caller even if its map entry is erased
// meanwhile.
std::shared_ptr<Encoder> Find(HWMENCODE h) {
    std::lock_guard<std::mutex> g(g_lock);
    auto it = g_encoders.find(h);
    if (it == g_encoders.end()) {
        SetError(BASS_ERROR_HANDLE);
        return nullptr;
    }
    return it->second;
}

} // namespace

extern "C" {

const DWORD* BASS_WMA_EncodeGetRates(DWORD freq, DWORD chans, DWORD flags) {
    // One list per format and kind, kept for the life of the add-on as callers expect.
    static std::mutex lock;
    static std::map<std::tuple<DWORD, DWORD, bool>, std::vector<DWORD>> lists;
    if (!ValidFormat(freq, chans)) {
        SetError(BASS_ERROR_FORMAT);
        return nullptr;
    }
    const bool vbr = flags & BASS_WMA_ENCODE_RATES_VBR;
    std::lock_guard<std::mutex> g(lock);
    // Each list is filled once and map nodes do not move, so pointers returned earlier stay valid.
    // A list holding just its closing 0 means no rate fits.
    auto& list = lists[{freq, chans, vbr}];
    if (list.empty()) {
        if (vbr) {
            for (DWORD q : kQualities)
                if (QualityBitrate(freq, chans, q)) list.push_back(q);
        } else {
            for (DWORD b : kBitrates)
                if (BitrateFits(freq, chans, b)) list.push_back(b);
        }
        list.push_back(0);
    }
    if (list.size() == 1) {
        SetError(BASS_ERROR_NOTAVAIL);
        return nullptr;
    }
    SetError(BASS_OK);
    return list.data();
}

HWMENCODE BASS_WMA_EncodeOpenFile(DWORD freq, DWORD chans, DWORD flags, DWORD bitrate, const void* file) {
    if (!file) {
        SetError(BASS_ERROR_ILLPARAM);
        return 0;
    }
    const std::string path = bass::FileNameUtf8(file, flags);
    return Open(freq, chans, flags, bitrate, &path, nullptr, nullptr);
}

HWMENCODE BASS_WMA_EncodeOpen(DWORD freq, DWORD chans, DWORD flags, DWORD bitrate, WMENCODEPROC* proc,
                              void* user) {
    if (!proc) {
        SetError(BASS_ERROR_ILLPARAM);
        return 0;
    }
    return Open(freq, chans, flags, bitrate, nullptr, proc, user);
}

BOOL BASS_WMA_EncodeSetTag(HWMENCODE handle, const char* tag, const char* value, DWORD form) {
    auto e = Find(handle);
    if (!e) return 0;
    if (!tag || !value || (form != BASS_WMA_TAG_ANSI && form != BASS_WMA_TAG_UTF8) || e->headerDone) {
        SetError(e->headerDone ? BASS_ERROR_ALREADY : BASS_ERROR_ILLPARAM);
        return 0;
    }
    ffmpeg::av_dict_set(&e->oc->metadata, tag, value, 0);
    SetError(BASS_OK);
    return 1;
}

BOOL BASS_WMA_EncodeWrite(HWMENCODE handle, const void* buffer, DWORD length) {
    auto e = Find(handle);
    if (!e) return 0;
    if (!buffer && length) {
        SetError(BASS_ERROR_ILLPARAM);
        return 0;
    }
    // The float flag wins if both flags are set; with neither, samples are 16-bit.
    const DWORD sample = (e->flags & BASS_SAMPLE_FLOAT) ? 4 : (e->flags & BASS_SAMPLE_8BITS) ? 1 : 2;
    // Bytes beyond the last whole frame are ignored: 10 bytes of 16-bit stereo make 2 frames and
    // leave 2 bytes unused.
    const size_t frames = length / (sample * e->chans);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    for (size_t i = 0; i < frames; ++i)
        for (DWORD c = 0; c < e->chans; ++c) {
            const uint8_t* p = bytes + (i * e->chans + c) * sample;
            float v;
            if (sample == 4) {
                // Copied with memcpy because the caller's buffer need not be aligned.
                std::memcpy(&v, p, 4);
            } else if (sample == 2) {
                int16_t s;
                std::memcpy(&s, p, 2);
                v = s / 32768.0f;
            } else {
                // 8-bit samples are unsigned with silence at 128, so 0 becomes -1.0 and 255 about
                // 0.992.
                v = (p[0] - 128) / 128.0f;
            }
            e->fifo[c].push_back(v);
        }
    if (!e->Drain(false)) {
        SetError(BASS_ERROR_UNKNOWN);
        return 0;
    }
    SetError(BASS_OK);
    return 1;
}

void BASS_WMA_EncodeClose(HWMENCODE handle) {
    std::shared_ptr<Encoder> e;
    {
        std::lock_guard<std::mutex> g(g_lock);
        auto it = g_encoders.find(handle);
        if (it == g_encoders.end()) {
            SetError(BASS_ERROR_HANDLE);
            return;
        }
        // Taken out of the map first, so later calls with this handle fail while the encoder is
        // finished outside the lock.
        e = std::move(it->second);
        g_encoders.erase(it);
    }
    // A frame of silence pushes the last samples through the encoder's delay.
    for (auto& ch : e->fifo)
        ch.resize(ch.size() + static_cast<size_t>(e->cc->frame_size), 0.0f);
    // The trailer may be written only after a header, so it is skipped when Drain fails.
    const bool ok = e->Drain(true) && ffmpeg::av_write_trailer(e->oc) == 0;
    if (e->proc) {
        // Pushes the buffered tail to the procedure before the DONE call.
        ffmpeg::avio_flush(e->oc->pb);
        e->proc(handle, BASS_WMA_ENCODE_DONE, nullptr, 0, e->user);
    }
    SetError(ok ? BASS_OK : BASS_ERROR_UNKNOWN);
}

} // extern "C"
