// Decode-only streams over FFmpeg. A stream reads its file through the caller's callbacks
// on the calling thread; decoded frames are converted to the output format by swresample
// (no rate or channel change) and handed out as bytes.

#include "platform/bass/bass.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

thread_local int g_error = BASS_OK;

int SetError(int code) {
    g_error = code;
    return code;
}

void AddonSetError(int code) { g_error = code; }
const BASS_ADDON_FUNCTIONS g_addon = {&AddonSetError};

std::mutex g_lock; // guards everything below
bool g_init = false;
std::map<DWORD, DWORD> g_config = {
    {BASS_CONFIG_BUFFER, 500},      {BASS_CONFIG_UPDATEPERIOD, 100},
    {BASS_CONFIG_FLOATDSP, 0},      {BASS_CONFIG_NET_TIMEOUT, 5000},
    {BASS_CONFIG_NET_BUFFER, 5000}, {BASS_CONFIG_NET_PLAYLIST, 0},
    {BASS_CONFIG_VERIFY, 16000},
};
std::string g_agent;
std::string g_proxy;
bool g_hasProxy = false;
DWORD g_nextHandle = 0;

constexpr int kMinProbe = 2048;
constexpr int kIoBuffer = 64 * 1024;
// Consecutive undecodable packets after which the rest of the file counts as lost.
constexpr int kMaxBadPackets = 1000;

struct FormatContextDeleter {
    void operator()(AVFormatContext* p) const { avformat_close_input(&p); }
};
struct CodecContextDeleter {
    void operator()(AVCodecContext* p) const { avcodec_free_context(&p); }
};
struct SwrDeleter {
    void operator()(SwrContext* p) const { swr_free(&p); }
};
struct AvioDeleter {
    void operator()(AVIOContext* p) const {
        if (p) {
            av_freep(&p->buffer);
            avio_context_free(&p);
        }
    }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameDeleter {
    void operator()(AVFrame* p) const { av_frame_free(&p); }
};

class Stream {
public:
    Stream(DWORD flags, const BASS_FILEPROCS& procs, void* user)
        : flags_(flags), procs_(procs), user_(user) {}
    // A stream without a source: used to check that float output works.
    Stream(DWORD freq, DWORD chans, DWORD flags) : flags_(flags), freq_(freq), chans_(chans) {
        outFormat_ = OutFormat();
    }
    ~Stream() {
        Close();
        if (procs_.close)
            procs_.close(user_);
    }

    std::mutex lock;

    int Open(DWORD verify) {
        verify_ = std::max<int>(kMinProbe, static_cast<int>(std::min<DWORD>(verify, 1 << 24)));
        return Reopen();
    }

    void Info(BASS_CHANNELINFO* info) const {
        std::memset(info, 0, sizeof(*info));
        info->freq = freq_;
        info->chans = chans_;
        info->flags = flags_ & (BASS_SAMPLE_8BITS | BASS_SAMPLE_FLOAT | BASS_STREAM_PRESCAN |
                                BASS_STREAM_DECODE);
        info->ctype = ctype_;
        info->origres = origres_;
    }

    DWORD FrameBytes() const { return chans_ * static_cast<DWORD>(av_get_bytes_per_sample(outFormat_)); }
    int64_t LengthFrames() const { return lengthFrames_; }
    int64_t PositionFrames() const { return position_; }

    // Exact seek: land at or before the target, then decode and discard up to it.
    int Seek(int64_t target) {
        if (!fmt_)
            return target == 0 ? BASS_OK : BASS_ERROR_POSITION;
        if (target < 0 || (lengthFrames_ >= 0 && target > lengthFrames_))
            return BASS_ERROR_POSITION;
        if (target == position_)
            return BASS_OK;
        const int64_t nearby = static_cast<int64_t>(freq_); // a second
        if (target < position_ || target - position_ > nearby) {
            bool placed = false;
            if (TimestampSeekable())
                placed = SeekByTimestamp(target);
            if (!placed && (target < position_ || !fmt_)) {
                if (int e = Reopen())
                    return e;
            }
        }
        return Discard(target) ? BASS_OK : BASS_ERROR_POSITION;
    }

    // Bytes delivered (whole frames), or -1 with the error set.
    int64_t Read(uint8_t* out, DWORD length) {
        const DWORD fb = FrameBytes();
        length -= length % fb;
        DWORD done = 0;
        while (done < length) {
            if (pendingPos_ >= pending_.size()) {
                pending_.clear();
                pendingPos_ = 0;
                if (!Decode())
                    break;
                continue;
            }
            const size_t n = std::min<size_t>(length - done, pending_.size() - pendingPos_);
            std::memcpy(out + done, pending_.data() + pendingPos_, n);
            pendingPos_ += n;
            done += static_cast<DWORD>(n);
        }
        position_ += done / fb;
        if (done == 0 && length > 0) {
            SetError(BASS_ERROR_ENDED);
            return -1;
        }
        return done;
    }

private:
    AVSampleFormat OutFormat() const {
        if (flags_ & BASS_SAMPLE_8BITS)
            return AV_SAMPLE_FMT_U8;
        if (flags_ & BASS_SAMPLE_FLOAT)
            return AV_SAMPLE_FMT_FLT;
        return AV_SAMPLE_FMT_S16;
    }

    void Close() {
        swr_.reset();
        codec_.reset();
        fmt_.reset();
        avio_.reset();
        pending_.clear();
        pendingPos_ = 0;
        eof_ = true;
    }

    static int ReadPacket(void* opaque, uint8_t* buf, int size) {
        auto* s = static_cast<Stream*>(opaque);
        if (!s->procs_.read)
            return AVERROR_EOF;
        const DWORD got = s->procs_.read(buf, static_cast<DWORD>(size), s->user_);
        if (got == 0 || got == 0xFFFFFFFFu)
            return AVERROR_EOF;
        const int n = static_cast<int>(std::min<DWORD>(got, static_cast<DWORD>(size)));
        s->filePos_ += n;
        return n;
    }

    static int64_t SeekPacket(void* opaque, int64_t offset, int whence) {
        auto* s = static_cast<Stream*>(opaque);
        const int64_t size = s->procs_.length ? static_cast<int64_t>(s->procs_.length(s->user_)) : 0;
        whence &= ~AVSEEK_FORCE;
        if (whence == AVSEEK_SIZE)
            return size > 0 ? size : -1;
        int64_t target;
        switch (whence) {
        case SEEK_SET: target = offset; break;
        case SEEK_CUR: target = s->filePos_ + offset; break;
        case SEEK_END:
            if (size <= 0)
                return -1;
            target = size + offset;
            break;
        default: return -1;
        }
        if (target < 0 || !s->procs_.seek || !s->procs_.seek(static_cast<QWORD>(target), s->user_))
            return -1;
        s->filePos_ = target;
        return target;
    }

    DWORD ChannelType(const AVCodecParameters* par) const {
        const std::string demuxer = fmt_->iformat->name;
        auto has = [&](const char* n) { return demuxer.find(n) != std::string::npos; };
        switch (par->codec_id) {
        case AV_CODEC_ID_MP3: return BASS_CTYPE_STREAM_MP3;
        case AV_CODEC_ID_MP2: return BASS_CTYPE_STREAM_MP2;
        case AV_CODEC_ID_MP1: return BASS_CTYPE_STREAM_MP1;
        case AV_CODEC_ID_VORBIS: return BASS_CTYPE_STREAM_OGG;
        case AV_CODEC_ID_OPUS: return BASS_CTYPE_STREAM_OPUS;
        case AV_CODEC_ID_SPEEX: return BASS_CTYPE_STREAM_SPX;
        case AV_CODEC_ID_FLAC: return has("ogg") ? BASS_CTYPE_STREAM_FLAC_OGG : BASS_CTYPE_STREAM_FLAC;
        case AV_CODEC_ID_WAVPACK: return BASS_CTYPE_STREAM_WV;
        case AV_CODEC_ID_APE: return BASS_CTYPE_STREAM_APE;
        case AV_CODEC_ID_MUSEPACK7:
        case AV_CODEC_ID_MUSEPACK8: return BASS_CTYPE_STREAM_MPC;
        case AV_CODEC_ID_AAC: return has("mp4") ? BASS_CTYPE_STREAM_MP4 : BASS_CTYPE_STREAM_AAC;
        case AV_CODEC_ID_ALAC: return BASS_CTYPE_STREAM_ALAC;
        case AV_CODEC_ID_TTA: return BASS_CTYPE_STREAM_TTA;
        case AV_CODEC_ID_AC3: return BASS_CTYPE_STREAM_AC3;
        case AV_CODEC_ID_WMAV1:
        case AV_CODEC_ID_WMAV2:
        case AV_CODEC_ID_WMAPRO: return BASS_CTYPE_STREAM_WMA;
        default: break;
        }
        if (has("aiff"))
            return BASS_CTYPE_STREAM_AIFF;
        if (has("wav") || has("w64")) {
            if (par->codec_id == AV_CODEC_ID_PCM_F32LE || par->codec_id == AV_CODEC_ID_PCM_F64LE)
                return BASS_CTYPE_STREAM_WAV_FLOAT;
            if (par->codec_tag == 1)
                return BASS_CTYPE_STREAM_WAV_PCM;
            return BASS_CTYPE_STREAM_WAV | (par->codec_tag & 0xFFFF);
        }
        return BASS_CTYPE_STREAM;
    }

    static DWORD SourceResolution(const AVCodecParameters* par) {
        switch (par->codec_id) {
        case AV_CODEC_ID_MP3: case AV_CODEC_ID_MP2: case AV_CODEC_ID_MP1:
        case AV_CODEC_ID_VORBIS: case AV_CODEC_ID_OPUS: case AV_CODEC_ID_AAC:
        case AV_CODEC_ID_AC3: case AV_CODEC_ID_SPEEX: case AV_CODEC_ID_WMAV1:
        case AV_CODEC_ID_WMAV2: case AV_CODEC_ID_WMAPRO:
        case AV_CODEC_ID_MUSEPACK7: case AV_CODEC_ID_MUSEPACK8:
            return 0;
        default: break;
        }
        if (par->bits_per_raw_sample > 0)
            return static_cast<DWORD>(par->bits_per_raw_sample);
        if (par->bits_per_coded_sample > 0)
            return static_cast<DWORD>(par->bits_per_coded_sample);
        return 0;
    }

    // Formats whose demuxers seek to a packet that starts at or before the wanted time and
    // report exact timestamps; the others rewind and decode from the start.
    bool TimestampSeekable() const {
        switch (codec_->codec_id) {
        case AV_CODEC_ID_MP3: case AV_CODEC_ID_MP2: case AV_CODEC_ID_MP1:
        case AV_CODEC_ID_AAC: case AV_CODEC_ID_OPUS: case AV_CODEC_ID_VORBIS:
            return false;
        default: return true;
        }
    }

    // Opens (or re-opens from the start) the file through the callbacks.
    int Reopen() {
        Close();
        filePos_ = 0;
        position_ = 0;
        if (procs_.seek && !procs_.seek(0, user_) && firstOpenDone_)
            return SetError(BASS_ERROR_FILEOPEN);
        auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBuffer));
        if (!buffer)
            return SetError(BASS_ERROR_MEM);
        avio_.reset(avio_alloc_context(buffer, kIoBuffer, 0, this, &ReadPacket,
                                       nullptr, procs_.seek ? &SeekPacket : nullptr));
        if (!avio_) {
            av_free(buffer);
            return SetError(BASS_ERROR_MEM);
        }
        const AVInputFormat* input = nullptr;
        const int score = av_probe_input_buffer2(avio_.get(), &input, nullptr, nullptr, 0, verify_);
        // A weak guess over arbitrary bytes is not a format we know.
        if (score < AVPROBE_SCORE_RETRY || !input) {
            Close();
            return SetError(BASS_ERROR_FILEFORM);
        }
        AVFormatContext* raw = avformat_alloc_context();
        if (!raw) {
            Close();
            return SetError(BASS_ERROR_MEM);
        }
        raw->pb = avio_.get();
        raw->flags |= AVFMT_FLAG_CUSTOM_IO;
        raw->probesize = std::max<int64_t>(verify_, 32 * 1024);
        if (avformat_open_input(&raw, nullptr, input, nullptr) < 0) {
            Close(); // raw is freed by avformat_open_input on failure
            return SetError(BASS_ERROR_FILEFORM);
        }
        fmt_.reset(raw);
        if (avformat_find_stream_info(raw, nullptr) < 0) {
            Close();
            return SetError(BASS_ERROR_FILEFORM);
        }
        const AVCodec* dec = nullptr;
        streamIndex_ = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, &dec, 0);
        if (streamIndex_ < 0) {
            Close();
            return SetError(streamIndex_ == AVERROR_DECODER_NOT_FOUND ? BASS_ERROR_CODEC
                                                                      : BASS_ERROR_FILEFORM);
        }
        for (unsigned i = 0; i < raw->nb_streams; ++i)
            if (static_cast<int>(i) != streamIndex_)
                raw->streams[i]->discard = AVDISCARD_ALL;
        AVStream* st = raw->streams[streamIndex_];
        const AVCodecParameters* par = st->codecpar;
        if (par->sample_rate <= 0 || par->ch_layout.nb_channels <= 0 || par->ch_layout.nb_channels > 32) {
            Close();
            return SetError(BASS_ERROR_FILEFORM);
        }
        codec_.reset(avcodec_alloc_context3(dec));
        if (!codec_ || avcodec_parameters_to_context(codec_.get(), par) < 0) {
            Close();
            return SetError(BASS_ERROR_MEM);
        }
        codec_->pkt_timebase = st->time_base;
        if (avcodec_open2(codec_.get(), dec, nullptr) < 0) {
            Close();
            return SetError(BASS_ERROR_CODEC);
        }
        freq_ = static_cast<DWORD>(par->sample_rate);
        chans_ = static_cast<DWORD>(par->ch_layout.nb_channels);
        ctype_ = ChannelType(par);
        origres_ = SourceResolution(par);
        outFormat_ = OutFormat();
        eof_ = false;
        if (!firstOpenDone_) {
            firstOpenDone_ = true;
            lengthFrames_ = -1;
            if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
                lengthFrames_ = av_rescale_q(st->duration, st->time_base, AVRational{1, par->sample_rate});
            else if (raw->duration != AV_NOPTS_VALUE && raw->duration > 0)
                lengthFrames_ = av_rescale(raw->duration, par->sample_rate, AV_TIME_BASE);
            if (flags_ & BASS_STREAM_PRESCAN) {
                // The length is what decodes, not what the header claims.
                int64_t frames = 0;
                while (Decode()) {
                    frames += static_cast<int64_t>((pending_.size() - pendingPos_) / FrameBytes());
                    pending_.clear();
                    pendingPos_ = 0;
                }
                lengthFrames_ = frames;
                if (frames == 0) {
                    Close();
                    return SetError(BASS_ERROR_FILEFORM);
                }
                return Reopen();
            }
        }
        return BASS_OK;
    }

    bool ConvertFrame(AVFrame* frame) {
        if (frame->ch_layout.nb_channels != static_cast<int>(chans_) || frame->nb_samples <= 0)
            return false; // a mid-stream channel change is not followed
        if (!swr_ || frame->format != swrIn_) {
            SwrContext* s = nullptr;
            if (swr_alloc_set_opts2(&s, &frame->ch_layout, outFormat_, frame->sample_rate,
                                    &frame->ch_layout, static_cast<AVSampleFormat>(frame->format),
                                    frame->sample_rate, 0, nullptr) < 0 || swr_init(s) < 0) {
                swr_free(&s);
                return false;
            }
            swr_.reset(s);
            swrIn_ = frame->format;
        }
        const size_t bytes = static_cast<size_t>(frame->nb_samples) * FrameBytes();
        const size_t base = pending_.size();
        pending_.resize(base + bytes);
        uint8_t* out = pending_.data() + base;
        const int got = swr_convert(swr_.get(), &out, frame->nb_samples,
                                    const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
        if (got < 0) {
            pending_.resize(base);
            return false;
        }
        pending_.resize(base + static_cast<size_t>(got) * FrameBytes());
        return true;
    }

    // Decodes until some output is pending; false at the end. Sets lastPts_ to the first
    // sample of the frame decoded last (or -1 when unknown).
    bool Decode() {
        if (!fmt_)
            return false;
        std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
        std::unique_ptr<AVPacket, PacketDeleter> pkt(av_packet_alloc());
        if (!frame || !pkt)
            return false;
        int bad = 0;
        for (;;) {
            const int r = avcodec_receive_frame(codec_.get(), frame.get());
            if (r == 0) {
                lastPts_ = -1;
                const int64_t ts = frame->best_effort_timestamp;
                if (ts != AV_NOPTS_VALUE) {
                    const AVStream* st = fmt_->streams[streamIndex_];
                    int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
                    lastPts_ = av_rescale_q(ts - start, st->time_base, AVRational{1, static_cast<int>(freq_)});
                }
                if (ConvertFrame(frame.get()) && pending_.size() > pendingPos_)
                    return true;
                continue;
            }
            if (r == AVERROR_EOF)
                return false;
            if (r != AVERROR(EAGAIN))
                return false;
            if (eof_) {
                return false;
            }
            const int rr = av_read_frame(fmt_.get(), pkt.get());
            if (rr < 0) {
                eof_ = true;
                avcodec_send_packet(codec_.get(), nullptr); // drain
                continue;
            }
            if (pkt->stream_index == streamIndex_) {
                if (avcodec_send_packet(codec_.get(), pkt.get()) < 0 && ++bad > kMaxBadPackets) {
                    av_packet_unref(pkt.get());
                    eof_ = true;
                    avcodec_send_packet(codec_.get(), nullptr);
                    continue;
                }
            }
            av_packet_unref(pkt.get());
        }
    }

    bool SeekByTimestamp(int64_t target) {
        const AVStream* st = fmt_->streams[streamIndex_];
        const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
        const int64_t ts = start + av_rescale_q(target, AVRational{1, static_cast<int>(freq_)}, st->time_base);
        if (av_seek_frame(fmt_.get(), streamIndex_, ts, AVSEEK_FLAG_BACKWARD) < 0)
            return false;
        avcodec_flush_buffers(codec_.get());
        swr_.reset();
        pending_.clear();
        pendingPos_ = 0;
        eof_ = false;
        if (!Decode() || lastPts_ < 0 || lastPts_ > target) {
            // Landed after the target or nowhere known: start over.
            Reopen();
            return false;
        }
        position_ = lastPts_;
        return true;
    }

    // Drops decoded output from position_ up to target.
    bool Discard(int64_t target) {
        const DWORD fb = FrameBytes();
        while (position_ < target) {
            if (pendingPos_ >= pending_.size()) {
                pending_.clear();
                pendingPos_ = 0;
                if (!Decode())
                    return false;
            }
            const int64_t avail = static_cast<int64_t>((pending_.size() - pendingPos_) / fb);
            const int64_t n = std::min(avail, target - position_);
            pendingPos_ += static_cast<size_t>(n) * fb;
            position_ += n;
        }
        return true;
    }

    DWORD flags_;
    BASS_FILEPROCS procs_{};
    void* user_ = nullptr;
    int verify_ = kMinProbe;
    bool firstOpenDone_ = false;

    std::unique_ptr<AVIOContext, AvioDeleter> avio_;
    std::unique_ptr<AVFormatContext, FormatContextDeleter> fmt_;
    std::unique_ptr<AVCodecContext, CodecContextDeleter> codec_;
    std::unique_ptr<SwrContext, SwrDeleter> swr_;
    int swrIn_ = -1;
    int streamIndex_ = -1;
    int64_t filePos_ = 0;
    bool eof_ = true;

    DWORD freq_ = 0;
    DWORD chans_ = 0;
    DWORD ctype_ = BASS_CTYPE_STREAM;
    DWORD origres_ = 0;
    AVSampleFormat outFormat_ = AV_SAMPLE_FMT_S16;
    int64_t lengthFrames_ = -1;
    int64_t position_ = 0; // in output frames
    int64_t lastPts_ = -1;
    std::vector<uint8_t> pending_;
    size_t pendingPos_ = 0;
};

std::map<DWORD, std::shared_ptr<Stream>> g_streams;

std::shared_ptr<Stream> Find(DWORD handle) {
    std::lock_guard<std::mutex> g(g_lock);
    auto it = g_streams.find(handle);
    if (it == g_streams.end()) {
        SetError(BASS_ERROR_HANDLE);
        return nullptr;
    }
    return it->second;
}

DWORD Register(std::shared_ptr<Stream> s) {
    std::lock_guard<std::mutex> g(g_lock);
    do {
        ++g_nextHandle;
    } while (g_nextHandle == 0 || g_streams.count(g_nextHandle));
    g_streams[g_nextHandle] = std::move(s);
    return g_nextHandle;
}

bool Initialised() {
    std::lock_guard<std::mutex> g(g_lock);
    return g_init;
}

constexpr QWORD kFail = static_cast<QWORD>(-1);

} // namespace

extern "C" {

DWORD BASS_GetVersion() { return 0x02041100; }

int BASS_ErrorGetCode() { return g_error; }

BOOL BASS_Init(int device, DWORD freq, DWORD flags, void* win, const void* dsguid) {
    // Only the "no sound" device exists: every channel decodes.
    if (device != 0) {
        SetError(BASS_ERROR_DEVICE);
        return 0;
    }
    std::lock_guard<std::mutex> g(g_lock);
    if (g_init) {
        SetError(BASS_ERROR_ALREADY);
        return 0;
    }
    av_log_set_level(AV_LOG_QUIET);
    g_init = true;
    SetError(BASS_OK);
    return 1;
}

BOOL BASS_Free() {
    std::map<DWORD, std::shared_ptr<Stream>> streams;
    {
        std::lock_guard<std::mutex> g(g_lock);
        if (!g_init) {
            SetError(BASS_ERROR_INIT);
            return 0;
        }
        g_init = false;
        streams.swap(g_streams);
    }
    streams.clear();
    SetError(BASS_OK);
    return 1;
}

BOOL BASS_Stop() {
    if (!Initialised()) {
        SetError(BASS_ERROR_INIT);
        return 0;
    }
    SetError(BASS_OK);
    return 1;
}

BOOL BASS_SetConfig(DWORD option, DWORD value) {
    std::lock_guard<std::mutex> g(g_lock);
    g_config[option] = value;
    SetError(BASS_OK);
    return 1;
}

DWORD BASS_GetConfig(DWORD option) {
    std::lock_guard<std::mutex> g(g_lock);
    auto it = g_config.find(option);
    if (it == g_config.end()) {
        SetError(BASS_ERROR_ILLTYPE);
        return static_cast<DWORD>(-1);
    }
    SetError(BASS_OK);
    return it->second;
}

BOOL BASS_SetConfigPtr(DWORD option, const void* value) {
    std::lock_guard<std::mutex> g(g_lock);
    switch (option) {
    case BASS_CONFIG_NET_AGENT: g_agent = value ? static_cast<const char*>(value) : ""; break;
    case BASS_CONFIG_NET_PROXY:
        g_hasProxy = value != nullptr;
        g_proxy = value ? static_cast<const char*>(value) : "";
        break;
    default: SetError(BASS_ERROR_ILLTYPE); return 0;
    }
    SetError(BASS_OK);
    return 1;
}

const void* BASS_GetConfigPtr(DWORD option) {
    std::lock_guard<std::mutex> g(g_lock);
    SetError(BASS_OK);
    switch (option) {
    case BASS_CONFIG_ADDON: return &g_addon;
    case BASS_CONFIG_NET_AGENT: return g_agent.empty() ? nullptr : g_agent.c_str();
    case BASS_CONFIG_NET_PROXY: return g_hasProxy ? g_proxy.c_str() : nullptr;
    default: SetError(BASS_ERROR_ILLTYPE); return nullptr;
    }
}

HSTREAM BASS_StreamCreate(DWORD freq, DWORD chans, DWORD flags, STREAMPROC* proc, void* user) {
    if (!Initialised()) {
        SetError(BASS_ERROR_INIT);
        return 0;
    }
    if (freq == 0 || freq > 768000) {
        SetError(BASS_ERROR_FREQ);
        return 0;
    }
    if (chans == 0 || chans > 32) {
        SetError(BASS_ERROR_ILLPARAM);
        return 0;
    }
    if (proc) { // callback-fed streams are not offered yet
        SetError(BASS_ERROR_NOTAVAIL);
        return 0;
    }
    auto s = std::make_shared<Stream>(freq, chans, flags | BASS_STREAM_DECODE);
    SetError(BASS_OK);
    return Register(std::move(s));
}

HSTREAM BASS_StreamCreateFileUser(DWORD system, DWORD flags, const BASS_FILEPROCS* procs, void* user) {
    if (!Initialised()) {
        SetError(BASS_ERROR_INIT);
        return 0;
    }
    if (!procs || !procs->read) {
        SetError(BASS_ERROR_ILLPARAM);
        return 0;
    }
    if (system != STREAMFILE_NOBUFFER) {
        SetError(BASS_ERROR_NOTAVAIL);
        return 0;
    }
    DWORD verify;
    {
        std::lock_guard<std::mutex> g(g_lock);
        verify = g_config[BASS_CONFIG_VERIFY];
    }
    // The stream owns the caller's file from here: a failed open closes it too.
    auto s = std::make_shared<Stream>(flags | BASS_STREAM_DECODE, *procs, user);
    if (int e = s->Open(verify)) {
        s.reset();
        SetError(e);
        return 0;
    }
    SetError(BASS_OK);
    return Register(std::move(s));
}

BOOL BASS_StreamFree(HSTREAM handle) {
    std::shared_ptr<Stream> s;
    {
        std::lock_guard<std::mutex> g(g_lock);
        auto it = g_streams.find(handle);
        if (it == g_streams.end()) {
            SetError(BASS_ERROR_HANDLE);
            return 0;
        }
        s = std::move(it->second);
        g_streams.erase(it);
    }
    s.reset();
    SetError(BASS_OK);
    return 1;
}

BOOL BASS_ChannelGetInfo(DWORD handle, BASS_CHANNELINFO* info) {
    auto s = Find(handle);
    if (!s)
        return 0;
    if (!info) {
        SetError(BASS_ERROR_ILLPARAM);
        return 0;
    }
    std::lock_guard<std::mutex> g(s->lock);
    s->Info(info);
    SetError(BASS_OK);
    return 1;
}

QWORD BASS_ChannelGetLength(DWORD handle, DWORD mode) {
    auto s = Find(handle);
    if (!s)
        return kFail;
    if (mode != BASS_POS_BYTE) {
        SetError(BASS_ERROR_NOTAVAIL);
        return kFail;
    }
    std::lock_guard<std::mutex> g(s->lock);
    if (s->LengthFrames() < 0) {
        SetError(BASS_ERROR_NOTAVAIL);
        return kFail;
    }
    SetError(BASS_OK);
    return static_cast<QWORD>(s->LengthFrames()) * s->FrameBytes();
}

QWORD BASS_ChannelGetPosition(DWORD handle, DWORD mode) {
    auto s = Find(handle);
    if (!s)
        return kFail;
    if (mode != BASS_POS_BYTE) {
        SetError(BASS_ERROR_NOTAVAIL);
        return kFail;
    }
    std::lock_guard<std::mutex> g(s->lock);
    SetError(BASS_OK);
    return static_cast<QWORD>(s->PositionFrames()) * s->FrameBytes();
}

BOOL BASS_ChannelSetPosition(DWORD handle, QWORD pos, DWORD mode) {
    auto s = Find(handle);
    if (!s)
        return 0;
    // Positions are always reached exactly; the scan flag asks for nothing more.
    if ((mode & ~BASS_POS_SCAN) != BASS_POS_BYTE) {
        SetError(BASS_ERROR_NOTAVAIL);
        return 0;
    }
    std::lock_guard<std::mutex> g(s->lock);
    if (static_cast<int64_t>(pos) < 0) {
        SetError(BASS_ERROR_POSITION);
        return 0;
    }
    const int e = s->Seek(static_cast<int64_t>(pos / s->FrameBytes()));
    SetError(e);
    return e == BASS_OK;
}

double BASS_ChannelBytes2Seconds(DWORD handle, QWORD pos) {
    auto s = Find(handle);
    if (!s)
        return -1;
    BASS_CHANNELINFO info;
    std::lock_guard<std::mutex> g(s->lock);
    s->Info(&info);
    if (static_cast<int64_t>(pos) < 0 || info.freq == 0) {
        SetError(BASS_ERROR_ILLPARAM);
        return -1;
    }
    SetError(BASS_OK);
    return static_cast<double>(pos / s->FrameBytes()) / info.freq;
}

QWORD BASS_ChannelSeconds2Bytes(DWORD handle, double pos) {
    auto s = Find(handle);
    if (!s)
        return kFail;
    BASS_CHANNELINFO info;
    std::lock_guard<std::mutex> g(s->lock);
    s->Info(&info);
    if (!(pos >= 0) || info.freq == 0 || pos > 1e12) {
        SetError(BASS_ERROR_ILLPARAM);
        return kFail;
    }
    SetError(BASS_OK);
    return static_cast<QWORD>(pos * info.freq) * s->FrameBytes();
}

DWORD BASS_ChannelGetData(DWORD handle, void* buffer, DWORD length) {
    auto s = Find(handle);
    if (!s)
        return static_cast<DWORD>(-1);
    if (length == BASS_DATA_AVAILABLE) {
        // Decode-only channels hold nothing beyond what the next call decodes.
        SetError(BASS_OK);
        return 0;
    }
    // Only plain byte counts are served; the level/FFT forms need a playing channel.
    if ((length & 0xF0000000u) != 0 || !buffer) {
        SetError(BASS_ERROR_ILLPARAM);
        return static_cast<DWORD>(-1);
    }
    std::lock_guard<std::mutex> g(s->lock);
    const int64_t n = s->Read(static_cast<uint8_t*>(buffer), length);
    if (n < 0)
        return static_cast<DWORD>(-1);
    SetError(BASS_OK);
    return static_cast<DWORD>(n);
}

} // extern "C"
