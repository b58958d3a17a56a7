// The TAK decoder library over FFmpeg: libavformat's TAK demuxer reads the caller's stream
// through a custom AVIOContext, libavcodec's TAK decoder decodes, and we interleave its planar
// output at the stream's depth.
//
// Positions do not come from FFmpeg's timestamps: every unit of a TAK file carries its number
// in its header, so a unit starts at number x UnitFrames. Units seen are indexed by byte
// offset; a seek jumps to the unit holding the target (or to the last unit known and reads
// forward without decoding) and then drops the frames before the target. A unit that does not
// decode, or a gap in the numbering, becomes silence of its length, so positions stay true.

#include "platform/tak/tak.h"

#include "platform/bass/Ffmpeg.h" // FFmpeg opened at the first decoder, not when the library loads

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

struct TakDecoder {
    ~TakDecoder();
    TakResult Open();
    TakResult Read(uint8_t* out, int32_t frames, int32_t* read);
    TakResult Seek(int64_t frame);

    TakStreamIo io{};
    void* user = nullptr;
    TakDamageCallback damage = nullptr;
    void* damageUser = nullptr;
    TakStreamInfo info{};
    int64_t pos = 0;                // next frame handed out
    TakResult failure = TAK_RES_OK; // the stream failed: reads give this until a seek works

private:
    struct Unit {
        int64_t number;
        int64_t frames; // from the header: the last unit says its own length
    };

    static int ReadPacket(void* opaque, uint8_t* buf, int size);
    static int64_t SeekPacket(void* opaque, int64_t offset, int whence);
    TakResult ParseStreamInfo(const uint8_t* data, int size);
    bool ParseUnit(const AVPacket* p, Unit* u) const;
    int64_t Buffered() const;
    TakResult ReadUnit();
    TakResult Fill();
    bool Decode(const AVPacket* p, int64_t skip, int64_t keep);
    void Damage(int64_t from, int64_t frames);

    bool seekable_ = false;
    int64_t streamPos_ = 0; // where the caller's stream stands
    uint8_t signature_[4]{};
    int signatureLeft_ = 0; // signature bytes to hand to FFmpeg before reading on

    AVIOContext* avio_ = nullptr;
    AVFormatContext* fmt_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;

    std::vector<int64_t> unitPos_; // byte offset of unit n (-1: not seen)
    int64_t nextUnit_ = 0;         // the unit after the last one read
    int64_t silence_ = 0;          // frames of silence before the bytes of out_
    std::vector<uint8_t> out_;     // decoded, interleaved, from outAt_ on
    size_t outAt_ = 0;
    bool eof_ = false;
    bool decodedAny_ = false;
};

namespace {

constexpr int32_t kVersion = 0x010000;
constexpr int kAvioBuffer = 64 * 1024;
// Damaged units at the start that are passed over before giving up on the file.
constexpr int kFirstUnitTries = 8;

// TAK's bit order: least significant bit of each byte first.
class BitReader {
public:
    BitReader(const uint8_t* data, int size) : data_(data), bits_(int64_t(size) * 8) {}
    uint64_t Get(int n) {
        uint64_t v = 0;
        for (int i = 0; i < n; ++i, ++at_)
            if (at_ < bits_ && (data_[at_ >> 3] >> (at_ & 7)) & 1) v |= uint64_t(1) << i;
        return v;
    }
    bool Overrun() const { return at_ > bits_; }

private:
    const uint8_t* data_;
    int64_t bits_;
    int64_t at_ = 0;
};

// Frames of a unit by the frame-size code, as TAK defines them: four durations (in 1/32 s)
// and six fixed counts; none above 16384 or a quarter second.
int64_t UnitFramesFor(int type, int rate) {
    static const int kQuants[] = {3, 4, 6, 8, 4096, 8192, 16384, 512, 1024, 2048};
    if (type < 0 || type >= 10) return 0;
    int64_t n, most;
    if (type <= 3) {
        n = int64_t(rate) * kQuants[type] >> 5;
        most = 16384;
    } else {
        n = kQuants[type];
        most = int64_t(rate) * kQuants[3] >> 5;
    }
    return n > 0 && n <= most ? n : 0;
}

const char* ResultText(TakResult r) {
    switch (r) {
    case TAK_RES_OK:
        return "No error";
    case TAK_RES_INVALID_PARAMETER:
        return "Invalid parameter";
    case TAK_RES_NOT_TAK:
        return "Not a TAK file";
    case TAK_RES_DAMAGED:
        return "The TAK stream is damaged";
    case TAK_RES_UNSUPPORTED:
        return "Unsupported TAK stream";
    case TAK_RES_READ_ERROR:
        return "The stream could not be read";
    case TAK_RES_NOT_SEEKABLE:
        return "The stream cannot seek backwards";
    case TAK_RES_SEEK_ERROR:
        return "The stream could not seek";
    case TAK_RES_OUT_OF_RANGE:
        return "Position beyond the end of the stream";
    case TAK_RES_NO_MEMORY:
        return "Out of memory";
    case TAK_RES_BUFFER_TOO_SMALL:
        return "Buffer too small";
    default:
        return "Unknown error";
    }
}

} // namespace

TakDecoder::~TakDecoder() {
    ffmpeg::av_frame_free(&frame_);
    ffmpeg::av_packet_free(&packet_);
    ffmpeg::avcodec_free_context(&codec_);
    ffmpeg::avformat_close_input(&fmt_);
    if (avio_) ffmpeg::av_freep(&avio_->buffer);
    ffmpeg::avio_context_free(&avio_);
}

int TakDecoder::ReadPacket(void* opaque, uint8_t* buf, int size) {
    auto* d = static_cast<TakDecoder*>(opaque);
    int done = 0;
    if (d->signatureLeft_ > 0) {
        done = std::min(size, d->signatureLeft_);
        std::memcpy(buf, d->signature_ + (4 - d->signatureLeft_), size_t(done));
        d->signatureLeft_ -= done;
        if (done == size) return done;
    }
    int32_t got = 0;
    if (!d->io.Read(d->user, buf + done, size - done, &got) || got < 0 || got > size - done)
        return done > 0 ? done : AVERROR(EIO);
    d->streamPos_ += got;
    done += got;
    return done > 0 ? done : AVERROR_EOF;
}

int64_t TakDecoder::SeekPacket(void* opaque, int64_t offset, int whence) {
    auto* d = static_cast<TakDecoder*>(opaque);
    int64_t length = -1;
    if (d->io.GetLength && !d->io.GetLength(d->user, &length)) length = -1;
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) return length >= 0 ? length : -1;
    const int64_t logical = d->streamPos_ - d->signatureLeft_;
    int64_t target;
    switch (whence) {
    case SEEK_SET:
        target = offset;
        break;
    case SEEK_CUR:
        target = logical + offset;
        break;
    case SEEK_END:
        if (length < 0) return -1;
        target = length + offset;
        break;
    default:
        return -1;
    }
    if (target < 0 || !d->seekable_ || !d->io.Seek(d->user, target)) return -1;
    d->streamPos_ = target;
    d->signatureLeft_ = 0;
    return target;
}

TakResult TakDecoder::Open() {
    if (!io.Read || (io.CanRead && !io.CanRead(user))) return TAK_RES_INVALID_PARAMETER;
    seekable_ = io.Seek && (!io.CanSeek || io.CanSeek(user));
    if (seekable_ && !io.Seek(user, 0)) return TAK_RES_SEEK_ERROR;
    // The signature is checked here: FFmpeg's demuxer would take headerless units as well.
    int have = 0;
    while (have < 4) {
        int32_t got = 0;
        if (!io.Read(user, signature_ + have, 4 - have, &got) || got < 0 || got > 4 - have)
            return TAK_RES_READ_ERROR;
        if (got == 0) break;
        have += got;
    }
    streamPos_ = have;
    if (have < 4 || std::memcmp(signature_, "tBaK", 4) != 0) return TAK_RES_NOT_TAK;
    signatureLeft_ = 4;

    auto* buffer = static_cast<uint8_t*>(ffmpeg::av_malloc(kAvioBuffer));
    if (!buffer) return TAK_RES_NO_MEMORY;
    avio_ = ffmpeg::avio_alloc_context(buffer, kAvioBuffer, 0, this, &ReadPacket, nullptr, &SeekPacket);
    if (!avio_) {
        ffmpeg::av_free(buffer);
        return TAK_RES_NO_MEMORY;
    }
    avio_->seekable = seekable_ ? AVIO_SEEKABLE_NORMAL : 0;
    fmt_ = ffmpeg::avformat_alloc_context();
    if (!fmt_) return TAK_RES_NO_MEMORY;
    fmt_->pb = avio_;
    fmt_->error_recognition = AV_EF_CRCCHECK | AV_EF_EXPLODE; // a damaged header refuses the file
    const AVInputFormat* demuxer = ffmpeg::av_find_input_format("tak");
    const AVCodec* decoder = ffmpeg::avcodec_find_decoder(AV_CODEC_ID_TAK);
    if (!demuxer || !decoder) return TAK_RES_UNSUPPORTED;
    if (ffmpeg::avformat_open_input(&fmt_, nullptr, demuxer, nullptr) < 0) {
        // fmt_ is freed by a failed open.
        return avio_->error && avio_->error != AVERROR_EOF ? TAK_RES_READ_ERROR : TAK_RES_DAMAGED;
    }
    // The header is in; a failed look for a tag at the end of the file does not count.
    avio_->error = 0;
    if (fmt_->nb_streams != 1 || fmt_->streams[0]->codecpar->codec_id != AV_CODEC_ID_TAK)
        return TAK_RES_DAMAGED;
    const AVCodecParameters* par = fmt_->streams[0]->codecpar;
    if (TakResult r = ParseStreamInfo(par->extradata, par->extradata_size)) return r;

    codec_ = ffmpeg::avcodec_alloc_context3(decoder);
    packet_ = ffmpeg::av_packet_alloc();
    frame_ = ffmpeg::av_frame_alloc();
    if (!codec_ || !packet_ || !frame_) return TAK_RES_NO_MEMORY;
    if (ffmpeg::avcodec_parameters_to_context(codec_, par) < 0) return TAK_RES_NO_MEMORY;
    codec_->bits_per_coded_sample = info.SampleBits;
    codec_->sample_rate = info.SampleRate;
    codec_->thread_count = 1;
    // Checked units: a damaged one fails and turns into silence instead of noise.
    codec_->err_recognition = AV_EF_CRCCHECK | AV_EF_EXPLODE;
    if (ffmpeg::avcodec_open2(codec_, decoder, nullptr) < 0) return TAK_RES_UNSUPPORTED;

    // The decoder learns the stream's parameters from the first unit, which carries them:
    // decode it now (and keep what it gives) so that a seek can start anywhere.
    for (int i = 0; i < kFirstUnitTries && !decodedAny_ && !eof_ && !failure; ++i)
        ReadUnit();
    if (failure) return failure;
    return decodedAny_ ? TAK_RES_OK : TAK_RES_DAMAGED;
}

TakResult TakDecoder::ParseStreamInfo(const uint8_t* data, int size) {
    if (!data || size < 10) return TAK_RES_DAMAGED;
    BitReader b(data, size);
    const int codecType = int(b.Get(6));
    b.Get(4); // encoder profile
    const int sizeType = int(b.Get(4));
    const int64_t samples = int64_t(b.Get(35));
    const int dataType = int(b.Get(3));
    const int rate = int(b.Get(18)) + 6000;
    const int bits = int(b.Get(5)) + 8;
    const int channels = int(b.Get(4)) + 1;
    const int64_t unit = UnitFramesFor(sizeType, rate);
    if (b.Overrun() || unit == 0) return TAK_RES_DAMAGED;
    // What FFmpeg's decoder takes: integer PCM at 8, 16 or 24 bits, up to six channels.
    if ((codecType != 2 && codecType != 3) || dataType != 0 || (bits != 8 && bits != 16 && bits != 24) ||
        channels > 6 || (codecType == 2 && channels > 2))
        return TAK_RES_UNSUPPORTED;
    info.Codec = codecType;
    info.SampleRate = rate;
    info.SampleBits = bits;
    info.ChannelCount = channels;
    info.FrameBytes = channels * bits / 8;
    info.UnitFrames = int32_t(unit);
    info.SampleCount = samples;
    return TAK_RES_OK;
}

// A unit's header: the sync word FF A0, three flags, a 21-bit number, and when it is the last
// a 14-bit frame count less one. FFmpeg's parser has already checked its CRC.
bool TakDecoder::ParseUnit(const AVPacket* p, Unit* u) const {
    if (p->size < 7 || p->data[0] != 0xFF || p->data[1] != 0xA0) return false;
    BitReader b(p->data + 2, 5);
    const int flags = int(b.Get(3));
    u->number = int64_t(b.Get(21));
    u->frames = info.UnitFrames;
    if (flags & 1) u->frames = int64_t(b.Get(14)) + 1;
    return true;
}

void TakDecoder::Damage(int64_t from, int64_t frames) {
    if (frames <= 0) return;
    silence_ += frames;
    if (damage) damage(damageUser, from, frames);
}

// Decodes one unit into out_: its frames from `skip` up to `keep` (the stream's end may cut it).
bool TakDecoder::Decode(const AVPacket* p, int64_t skip, int64_t keep) {
    if (ffmpeg::avcodec_send_packet(codec_, p) < 0) return false;
    bool got = false;
    const AVSampleFormat want = info.SampleBits == 8    ? AV_SAMPLE_FMT_U8P
                                : info.SampleBits == 16 ? AV_SAMPLE_FMT_S16P
                                                        : AV_SAMPLE_FMT_S32P;
    while (ffmpeg::avcodec_receive_frame(codec_, frame_) == 0) {
        const AVFrame* f = frame_;
        if (f->format != want || f->ch_layout.nb_channels != info.ChannelCount || got) {
            ffmpeg::av_frame_unref(frame_);
            return false; // a unit that changed the stream's format is taken as damaged
        }
        got = true;
        const int chans = info.ChannelCount;
        const int bytes = info.SampleBits / 8;
        const int64_t n = std::min<int64_t>(f->nb_samples, keep);
        if (skip >= n) continue;
        const size_t base = out_.size();
        out_.resize(base + size_t(n - skip) * size_t(info.FrameBytes));
        uint8_t* o = out_.data() + base;
        for (int64_t i = skip; i < n; ++i)
            for (int c = 0; c < chans; ++c) {
                const uint8_t* plane = f->extended_data[c];
                if (bytes == 1) {
                    *o++ = plane[i];
                } else if (bytes == 2) {
                    std::memcpy(o, plane + i * 2, 2);
                    o += 2;
                } else {
                    int32_t v;
                    std::memcpy(&v, plane + i * 4, 4);
                    const uint32_t s = uint32_t(v) >> 8; // 24 bits held in the top of 32
                    *o++ = uint8_t(s);
                    *o++ = uint8_t(s >> 8);
                    *o++ = uint8_t(s >> 16);
                }
            }
        ffmpeg::av_frame_unref(frame_);
    }
    return got;
}

// Frames buffered after `pos`: silence first, then decoded bytes.
int64_t TakDecoder::Buffered() const {
    return silence_ + int64_t((out_.size() - outAt_) / size_t(info.FrameBytes));
}

// Reads one unit: decoded into out_, or silence for it when it is damaged or units are missing
// before it. Units that end before the buffered frames are passed over undecoded.
TakResult TakDecoder::ReadUnit() {
    const int r = ffmpeg::av_read_frame(fmt_, packet_);
    if (r < 0) {
        if (avio_->error < 0 && avio_->error != AVERROR_EOF)
            failure = TAK_RES_READ_ERROR;
        else if (r == AVERROR_EOF || ffmpeg::avio_feof(avio_))
            eof_ = true;
        else
            failure = r == AVERROR(ENOMEM) ? TAK_RES_NO_MEMORY : TAK_RES_READ_ERROR;
        return failure;
    }
    if (avio_->error < 0 && avio_->error != AVERROR_EOF) {
        // The stream failed under this unit: it may be cut short. It is read again after a seek.
        ffmpeg::av_packet_unref(packet_);
        failure = TAK_RES_READ_ERROR;
        return failure;
    }
    Unit u;
    if (!ParseUnit(packet_, &u) || (info.SampleCount > 0 && u.number * info.UnitFrames >= info.SampleCount)) {
        ffmpeg::av_packet_unref(packet_);
        return TAK_RES_OK; // nothing of ours
    }
    const int64_t start = u.number * info.UnitFrames;
    int64_t end = start + u.frames;
    if (info.SampleCount > 0) end = std::min(end, info.SampleCount);
    nextUnit_ = u.number + 1;
    if (packet_->pos >= 0) {
        if (u.number >= int64_t(unitPos_.size())) unitPos_.resize(size_t(u.number) + 1, -1);
        unitPos_[size_t(u.number)] = packet_->pos;
    }
    const int64_t want = pos + Buffered();
    if (end > want) {
        if (start > want) Damage(want, start - want); // units lost between
        const int64_t from = std::max(start, want);
        if (Decode(packet_, from - start, end - start))
            decodedAny_ = true;
        else
            Damage(from, end - from);
    }
    ffmpeg::av_packet_unref(packet_);
    return TAK_RES_OK;
}

// Reads units until frames are waiting or the stream ends.
TakResult TakDecoder::Fill() {
    out_.clear();
    outAt_ = 0;
    while (Buffered() == 0 && !eof_)
        if (TakResult r = ReadUnit()) return r;
    return TAK_RES_OK;
}

TakResult TakDecoder::Read(uint8_t* out, int32_t frames, int32_t* read) {
    *read = 0;
    if (failure) return failure;
    const size_t fb = size_t(info.FrameBytes);
    const uint8_t quiet = info.SampleBits == 8 ? 0x80 : 0;
    while (*read < frames) {
        if (Buffered() == 0) {
            if (TakResult r = Fill())
                return *read > 0 ? TAK_RES_OK : r; // the failure comes with the next read
            if (Buffered() == 0) break;            // the end
        }
        const int64_t left = frames - *read;
        int64_t n;
        if (silence_ > 0) {
            n = std::min(left, silence_);
            std::memset(out, quiet, size_t(n) * fb);
            silence_ -= n;
        } else {
            n = std::min<int64_t>(left, int64_t((out_.size() - outAt_) / fb));
            std::memcpy(out, out_.data() + outAt_, size_t(n) * fb);
            outAt_ += size_t(n) * fb;
        }
        out += size_t(n) * fb;
        *read += int32_t(n);
        pos += n;
    }
    return TAK_RES_OK;
}

TakResult TakDecoder::Seek(int64_t frame) {
    if (frame < 0 || (info.SampleCount > 0 && frame > info.SampleCount)) return TAK_RES_OUT_OF_RANGE;
    if (!failure && frame >= pos && frame < pos + Buffered()) {
        // Within what is decoded already.
        const int64_t drop = frame - pos;
        const int64_t quiet = std::min(drop, silence_);
        silence_ -= quiet;
        outAt_ += size_t(drop - quiet) * size_t(info.FrameBytes);
        pos = frame;
        return TAK_RES_OK;
    }
    const int64_t unit = frame / info.UnitFrames;
    // Forward to the next units: reading on passes over them as cheaply as a jump.
    const bool readOn = !failure && frame >= pos && (eof_ || unit <= nextUnit_ + 1);
    if (!readOn) {
        // The nearest unit known at or before the target; beyond them, read on from the last.
        int64_t known = std::min<int64_t>(unit, int64_t(unitPos_.size()) - 1);
        while (known >= 0 && unitPos_[size_t(known)] < 0)
            --known;
        const bool forward = !failure && frame >= pos && known <= nextUnit_;
        if (!forward) {
            if (known < 0) return TAK_RES_SEEK_ERROR;
            if (!seekable_) return TAK_RES_NOT_SEEKABLE;
            avio_->error = 0;
            if (ffmpeg::av_seek_frame(fmt_, -1, unitPos_[size_t(known)], AVSEEK_FLAG_BYTE) < 0 ||
                avio_->error)
                return TAK_RES_SEEK_ERROR;
            ffmpeg::avcodec_flush_buffers(codec_);
            nextUnit_ = known;
            eof_ = false;
            failure = TAK_RES_OK;
        }
    }
    silence_ = 0;
    out_.clear();
    outAt_ = 0;
    pos = frame;
    return TAK_RES_OK;
}

extern "C" {

TakDecoder* tak_SSD_Create_FromStream(const TakStreamIo* io, void* user, const TakDecoderOptions* options,
                                      TakDamageCallback damage, void* damageUser) {
    (void)options; // processor choices are FFmpeg's own; no flags are defined
    if (!io) return nullptr;
    // Opening FFmpeg also quiets it: it would print every damaged unit, which the damage
    // callback reports.
    if (!ffmpeg::Available()) return nullptr;
    auto* d = new (std::nothrow) TakDecoder;
    if (!d) return nullptr;
    d->io = *io;
    d->user = user;
    d->damage = damage;
    d->damageUser = damageUser;
    if (d->Open() != TAK_RES_OK) {
        delete d;
        return nullptr;
    }
    return d;
}

void tak_SSD_Destroy(TakDecoder* decoder) {
    delete decoder;
}

TakBool tak_SSD_Valid(TakDecoder* decoder) {
    return decoder && decoder->failure == TAK_RES_OK;
}

TakResult tak_SSD_GetStreamInfo(TakDecoder* decoder, TakStreamInfo* info) {
    if (!decoder || !info) return TAK_RES_INVALID_PARAMETER;
    *info = decoder->info;
    return TAK_RES_OK;
}

TakResult tak_SSD_ReadAudio(TakDecoder* decoder, void* samples, int32_t frames, int32_t* read) {
    if (read) *read = 0;
    if (!decoder || !read || frames < 0 || (frames > 0 && !samples)) return TAK_RES_INVALID_PARAMETER;
    return decoder->Read(static_cast<uint8_t*>(samples), frames, read);
}

TakResult tak_SSD_Seek(TakDecoder* decoder, int64_t frame) {
    if (!decoder) return TAK_RES_INVALID_PARAMETER;
    return decoder->Seek(frame);
}

int64_t tak_SSD_GetReadPos(TakDecoder* decoder) {
    return decoder ? decoder->pos : -1;
}

TakResult tak_SSD_GetErrorString(TakResult error, char* text, int32_t size) {
    if (!text || size <= 0) return TAK_RES_INVALID_PARAMETER;
    const char* s = ResultText(error);
    const size_t n = std::strlen(s);
    const size_t room = size_t(size) - 1;
    std::memcpy(text, s, std::min(n, room));
    text[std::min(n, room)] = '\0';
    return n > room ? TAK_RES_BUFFER_TOO_SMALL : TAK_RES_OK;
}

TakResult tak_GetLibraryVersion(int32_t* version) {
    if (!version) return TAK_RES_INVALID_PARAMETER;
    *version = kVersion;
    return TAK_RES_OK;
}

} // extern "C"
