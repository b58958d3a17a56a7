// FFmpeg streams: a file read through the caller's callbacks on the calling thread, decoded
// frames converted to the output format by swresample (no rate or channel change) and handed
// out as bytes. Encoder delay and padding are removed so that tracks join sample-exactly.

#include "platform/bass/Channel.h"
#include "platform/bass/Ffmpeg.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace bass {
namespace {

// Floor for the probe size: Open raises a smaller verify value to this, so verify 0 still lets
// FFmpeg look at up to 2048 bytes.
constexpr int kMinProbe = 2048;
constexpr int kIoBuffer = 64 * 1024;
// Consecutive undecodable packets after which the rest of the file counts as lost.
constexpr int kMaxBadPackets = 1000;

// The unique_ptr deleters hand FFmpeg the address of their own parameter, because these functions
// take a pointer to a pointer and null it. The member itself is cleared by unique_ptr.
struct FormatContextDeleter {
    void operator()(AVFormatContext* p) const { ffmpeg::avformat_close_input(&p); }
};
struct CodecContextDeleter {
    void operator()(AVCodecContext* p) const { ffmpeg::avcodec_free_context(&p); }
};
struct SwrDeleter {
    void operator()(SwrContext* p) const { ffmpeg::swr_free(&p); }
};
// The I/O buffer is freed through p->buffer and not through the pointer first allocated, since
// FFmpeg may replace the buffer while probing. avio_context_free leaves the buffer alone, so it
// has to go first.
struct AvioDeleter {
    void operator()(AVIOContext* p) const {
        if (p) {
            ffmpeg::av_freep(&p->buffer);
            ffmpeg::avio_context_free(&p);
        }
    }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { ffmpeg::av_packet_free(&p); }
};
struct FrameDeleter {
    void operator()(AVFrame* p) const { ffmpeg::av_frame_free(&p); }
};

// Data is pulled: Read and Discard empty pending_ and call Decode when it runs dry. Decode feeds
// packets to the codec, and ConvertFrame appends the converted frames to pending_. Reopen builds
// the whole FFmpeg chain and is also the fallback whenever a seek can't be placed. position_
// counts frames handed out or discarded, so it has to change together with pendingPos_.
class Stream final : public Channel {
public:
    // A null codec list selects the built-in set in CodecTaken; a list that is present but empty
    // accepts no codec at all.
    Stream(DWORD flags, const BASS_FILEPROCS& procs, void* user, const std::vector<std::string>* codecs)
        : flags_(flags), procs_(procs), user_(user) {
        if (codecs) codecs_ = *codecs;
        builtIn_ = codecs == nullptr;
    }
    // The FFmpeg objects go first, while the file behind the callbacks is still open; the caller's
    // close callback runs last.
    ~Stream() override {
        Close();
        if (procs_.close && closeFile_) procs_.close(user_);
    }

    // OpenCodecStream clears this when opening failed and the caller wants to keep the file, so
    // that the destructor skips the close callback.
    bool closeFile_ = true;

    // Returns BASS_OK or an error code. The probe size is clamped to 2048 bytes to 16 MiB. The
    // ID3v2 block is read first because MpegGaplessLength, called from Reopen, uses its size to
    // find the first MPEG frame.
    int Open(DWORD verify) {
        verify_ = std::max<int>(kMinProbe, static_cast<int>(std::min<DWORD>(verify, 1 << 24)));
        ReadId3v2();
        return Reopen();
    }

    void Info(BASS_CHANNELINFO* info) const override {
        std::memset(info, 0, sizeof(*info));
        info->freq = freq_;
        info->chans = chans_;
        // Just these four flags are reported back; other bits passed at creation are masked out.
        info->flags =
            flags_ & (BASS_SAMPLE_8BITS | BASS_SAMPLE_FLOAT | BASS_STREAM_PRESCAN | BASS_STREAM_DECODE);
        info->ctype = ctype_;
        info->origres = origres_;
        info->plugin = plugin;
    }

    int64_t FilePosition(DWORD mode) override {
        const int64_t size = procs_.length ? static_cast<int64_t>(procs_.length(user_)) : -1;
        switch (mode) {
        case BASS_FILEPOS_CURRENT:
            // A zero-distance avio_seek gives the place the demuxer has consumed up to. filePos_
            // runs ahead of it by whatever still sits in the I/O buffer, so it serves only when no
            // I/O context is open.
            return avio_ ? ffmpeg::avio_seek(avio_.get(), 0, SEEK_CUR) : filePos_;
        case BASS_FILEPOS_START:
            return 0;
        case BASS_FILEPOS_DOWNLOAD:
        case BASS_FILEPOS_END:
            // Without a length callback size is -1, and the request ends in BASS_ERROR_NOTAVAIL.
            if (size >= 0) return size;
            break;
        default:
            break;
        }
        SetError(BASS_ERROR_NOTAVAIL);
        return -1;
    }

    // Bytes of one sample for all channels: stereo in 16 bits gives 2 * 2 = 4. Chunk sizes in
    // Read, Discard and ConvertFrame are multiples of this.
    DWORD FrameBytes() const override {
        return chans_ * static_cast<DWORD>(ffmpeg::av_get_bytes_per_sample(outFormat_));
    }
    int64_t LengthFrames() const override { return lengthFrames_; }
    int64_t PositionFrames() const override { return position_; }

    // The pointers lead into this object's strings. BuildTags replaces the Ogg and WMA lists when
    // a stream's metadata changes during decoding, so a pointer from an earlier call may not
    // outlive the next Read or Seek.
    const char* Tags(DWORD type) override {
        switch (type) {
        case BASS_TAG_ID3V2:
            return id3v2_.empty() ? nullptr : id3v2_.data();
        case BASS_TAG_OGG:
            return oggTags_.empty() ? nullptr : oggTags_.c_str();
        case BASS_TAG_WMA:
            return wmaTags_.empty() ? nullptr : wmaTags_.c_str();
        default:
            return nullptr;
        }
    }

    // Exact seek: land at or before the target, then decode and discard up to it.
    int Seek(int64_t target) override {
        // fmt_ is null after a failed Reopen. With nothing left to decode, just the start counts
        // as reachable.
        if (!fmt_) return target == 0 ? BASS_OK : BASS_ERROR_POSITION;
        // The end itself is a valid target; the upper check is dropped while the length is unknown
        // (-1).
        if (target < 0 || (lengthFrames_ >= 0 && target > lengthFrames_)) return BASS_ERROR_POSITION;
        if (target == position_) return BASS_OK;
        const int64_t nearby = static_cast<int64_t>(freq_); // a second
        // A target up to a second ahead is reached by decoding on, which costs less than a jump.
        // At 44100 Hz and position 100000, target 140000 goes straight to Discard, while 150000
        // tries a jump.
        if (target < position_ || target - position_ > nearby) {
            bool placed = false;
            if (TimestampSeekable())
                placed = SeekByTimestamp(target);
            else if (SampleExactTimestamps())
                placed = SeekBySkipping(target);
            // A failed jump ahead can still be served by decoding on from position_. Going back
            // needs a fresh start, as does a Reopen that failed inside the seek helpers and left
            // fmt_ null.
            if (!placed && (target < position_ || !fmt_)) {
                if (int e = Reopen()) return e;
            }
        }
        // A successful jump leaves position_ at or before the target, and Discard closes the gap
        // to the exact sample.
        return Discard(target) ? BASS_OK : BASS_ERROR_POSITION;
    }

    // Bytes delivered (whole frames), or -1 with the error set.
    int64_t Read(uint8_t* out, DWORD length) override {
        const DWORD fb = FrameBytes();
        // Partial frames are never handed out: with 4-byte frames a request for 10 bytes becomes
        // 8.
        length -= length % fb;
        // Kept from before the cap is applied, so that a request cut to nothing at the track's end
        // can be told from one that was empty to begin with.
        const DWORD asked = length;
        if (capFrames_ >= 0) // container-given end (edit lists, iTunSMPB)
            length = static_cast<DWORD>(
                std::min<int64_t>(length, std::max<int64_t>(0, capFrames_ - position_) * fb));
        // With a cap of 1000 frames, position 900 and 4-byte frames, a request for 4096 bytes has
        // become 400 by now. What the decoder yields beyond that is the padding to be dropped.
        DWORD done = 0;
        while (done < length) {
            if (pendingPos_ >= pending_.size()) {
                pending_.clear();
                pendingPos_ = 0;
                // At the end of the data the bytes copied so far are still returned; the error
                // comes with the next call, which gets none.
                if (!Decode()) break;
                continue;
            }
            const size_t n = std::min<size_t>(length - done, pending_.size() - pendingPos_);
            std::memcpy(out + done, pending_.data() + pendingPos_, n);
            pendingPos_ += n;
            done += static_cast<DWORD>(n);
        }
        // position_ moves once, after the loop, because the cap above was worked out from its old
        // value.
        position_ += done / fb;
        // BASS_ERROR_ENDED is for a request of at least one frame that got nothing. A request
        // shorter than a frame returns 0 without an error.
        if (done == 0 && asked > 0) {
            SetError(BASS_ERROR_ENDED);
            return -1;
        }
        return done;
    }

private:
    // The 8-bit flag wins when both flags are set, and 16 bits is the default. All three formats
    // are interleaved, so ConvertFrame needs a single output plane.
    AVSampleFormat OutFormat() const {
        if (flags_ & BASS_SAMPLE_8BITS) return AV_SAMPLE_FMT_U8;
        if (flags_ & BASS_SAMPLE_FLOAT) return AV_SAMPLE_FMT_FLT;
        return AV_SAMPLE_FMT_S16;
    }

    // Tears down in order of dependence: fmt_ reads through avio_ and so must go before it. Tags,
    // length, cap and firstOpenDone_ survive, because Reopen relies on them to skip the first-open
    // work. eof_ is set, and Decode returns false while fmt_ is null.
    void Close() {
        held_.reset();
        swr_.reset();
        codec_.reset();
        fmt_.reset();
        avio_.reset();
        pending_.clear();
        pendingPos_ = 0;
        eof_ = true;
    }

    // FFmpeg's read callback. A result of 0 or 0xFFFFFFFF ends the data, and a count above the
    // requested size is cut to it. filePos_ has to follow each read, since relative seeks and
    // MpegGaplessLength depend on it.
    static int ReadPacket(void* opaque, uint8_t* buf, int size) {
        auto* s = static_cast<Stream*>(opaque);
        if (!s->procs_.read) return AVERROR_EOF;
        const DWORD got = s->procs_.read(buf, static_cast<DWORD>(size), s->user_);
        if (got == 0 || got == 0xFFFFFFFFu) return AVERROR_EOF;
        const int n = static_cast<int>(std::min<DWORD>(got, static_cast<DWORD>(size)));
        s->filePos_ += n;
        return n;
    }

    static int64_t SeekPacket(void* opaque, int64_t offset, int whence) {
        auto* s = static_cast<Stream*>(opaque);
        const int64_t size = s->procs_.length ? static_cast<int64_t>(s->procs_.length(s->user_)) : 0;
        // AVSEEK_FORCE is a hint that may be combined with the other values, so it is removed
        // before comparing.
        whence &= ~AVSEEK_FORCE;
        // A size query must not move the file; -1 tells FFmpeg that the size is unknown.
        if (whence == AVSEEK_SIZE) return size > 0 ? size : -1;
        int64_t target;
        switch (whence) {
        case SEEK_SET:
            target = offset;
            break;
        case SEEK_CUR:
            // Relative to where the callbacks stand, which is the end of what was read into the
            // I/O buffer.
            target = s->filePos_ + offset;
            break;
        case SEEK_END:
            if (size <= 0) return -1;
            target = size + offset;
            break;
        default:
            return -1;
        }
        if (target < 0 || !s->procs_.seek || !s->procs_.seek(static_cast<QWORD>(target), s->user_)) return -1;
        // Updated after the callback has agreed, so a refused seek leaves the recorded position as
        // it was.
        s->filePos_ = target;
        return target;
    }

    // The codec decides first and the container settles the rest. Uncompressed audio falls through
    // the switch and is named after its AIFF or WAV container.
    DWORD ChannelType(const AVCodecParameters* par) const {
        const std::string demuxer = fmt_->iformat->name;
        // A substring search, because FFmpeg gives some demuxers a comma-separated list of names,
        // such as "mov,mp4,m4a,3gp,3g2,mj2".
        auto has = [&](const char* n) { return demuxer.find(n) != std::string::npos; };
        switch (par->codec_id) {
        case AV_CODEC_ID_MP3:
            return BASS_CTYPE_STREAM_MP3;
        case AV_CODEC_ID_MP2:
            return BASS_CTYPE_STREAM_MP2;
        case AV_CODEC_ID_MP1:
            return BASS_CTYPE_STREAM_MP1;
        case AV_CODEC_ID_VORBIS:
            return BASS_CTYPE_STREAM_OGG;
        case AV_CODEC_ID_OPUS:
            return BASS_CTYPE_STREAM_OPUS;
        case AV_CODEC_ID_SPEEX:
            return BASS_CTYPE_STREAM_SPX;
        case AV_CODEC_ID_FLAC:
            return has("ogg") ? BASS_CTYPE_STREAM_FLAC_OGG : BASS_CTYPE_STREAM_FLAC;
        case AV_CODEC_ID_WAVPACK:
            return BASS_CTYPE_STREAM_WV;
        case AV_CODEC_ID_APE:
            return BASS_CTYPE_STREAM_APE;
        case AV_CODEC_ID_MUSEPACK7:
        case AV_CODEC_ID_MUSEPACK8:
            return BASS_CTYPE_STREAM_MPC;
        case AV_CODEC_ID_AAC:
            return has("mp4") ? BASS_CTYPE_STREAM_MP4 : BASS_CTYPE_STREAM_AAC;
        case AV_CODEC_ID_ALAC:
            return BASS_CTYPE_STREAM_ALAC;
        case AV_CODEC_ID_TTA:
            return BASS_CTYPE_STREAM_TTA;
        case AV_CODEC_ID_AC3:
            return BASS_CTYPE_STREAM_AC3;
        case AV_CODEC_ID_WMAV1:
        case AV_CODEC_ID_WMAV2:
        case AV_CODEC_ID_WMAPRO:
            return BASS_CTYPE_STREAM_WMA;
        default:
            break;
        }
        if (has("aiff")) return BASS_CTYPE_STREAM_AIFF;
        if (has("wav") || has("w64")) {
            // Float has to be tested before the tag, as otherwise it would end up in the generic
            // WAV case below.
            if (par->codec_id == AV_CODEC_ID_PCM_F32LE || par->codec_id == AV_CODEC_ID_PCM_F64LE)
                return BASS_CTYPE_STREAM_WAV_FLOAT;
            if (par->codec_tag == 1) return BASS_CTYPE_STREAM_WAV_PCM;
            // The low 16 bits of the tag carry the WAVE format code, which is merged into the
            // generic WAV type.
            return BASS_CTYPE_STREAM_WAV | (par->codec_tag & 0xFFFF);
        }
        return BASS_CTYPE_STREAM;
    }

    // Bits per sample of the source, or 0 for the lossy codecs listed, which have no fixed
    // resolution. The raw figure is preferred because the coded one may count the bits of a wider
    // storage size.
    static DWORD SourceResolution(const AVCodecParameters* par) {
        switch (par->codec_id) {
        case AV_CODEC_ID_MP3:
        case AV_CODEC_ID_MP2:
        case AV_CODEC_ID_MP1:
        case AV_CODEC_ID_VORBIS:
        case AV_CODEC_ID_OPUS:
        case AV_CODEC_ID_AAC:
        case AV_CODEC_ID_AC3:
        case AV_CODEC_ID_SPEEX:
        case AV_CODEC_ID_WMAV1:
        case AV_CODEC_ID_WMAV2:
        case AV_CODEC_ID_WMAPRO:
        case AV_CODEC_ID_MUSEPACK7:
        case AV_CODEC_ID_MUSEPACK8:
            return 0;
        default:
            break;
        }
        if (par->bits_per_raw_sample > 0) return static_cast<DWORD>(par->bits_per_raw_sample);
        if (par->bits_per_coded_sample > 0) return static_cast<DWORD>(par->bits_per_coded_sample);
        return 0;
    }

    // Formats whose demuxers seek to a packet that starts at or before the wanted time and
    // report exact timestamps; the others rewind and decode from the start.
    bool TimestampSeekable() const {
        switch (codec_->codec_id) {
        case AV_CODEC_ID_MP3:
        case AV_CODEC_ID_MP2:
        case AV_CODEC_ID_MP1:
        case AV_CODEC_ID_AAC:
        case AV_CODEC_ID_OPUS:
        case AV_CODEC_ID_VORBIS:
        case AV_CODEC_ID_AC3:
        case AV_CODEC_ID_EAC3:
        case AV_CODEC_ID_DTS:
        case AV_CODEC_ID_WMAV1:
        case AV_CODEC_ID_WMAV2:
        case AV_CODEC_ID_WMAPRO:
        case AV_CODEC_ID_MUSEPACK7:
        case AV_CODEC_ID_MUSEPACK8:
            // Seek then tries SeekBySkipping if the timestamps allow it, and otherwise decodes its
            // way to the target.
            return false;
        default:
            return true;
        }
    }

    // Packet timestamps that name sample positions exactly (MPEG audio, ADTS, Ogg); the
    // millisecond or 90 kHz clocks of ASF, AC-3 and DTS files round.
    bool SampleExactTimestamps() const {
        const AVRational tb = fmt_->streams[streamIndex_]->time_base;
        // The clock must tick a whole number of times per sample. At 44100 Hz a time base of
        // 1/14112000 passes, with 320 ticks per sample; 1/1000 fails, since 1000 % 44100 is not 0.
        // Reopen has refused rates of zero or less, so the division is defined.
        return tb.num == 1 && tb.den > 0 && tb.den % static_cast<int>(freq_) == 0;
    }

    // Samples a lossy decoder needs before the wanted one to give the same output as a
    // decode from the start (overlap, bit reservoir, Opus pre-roll).
    int64_t Preroll() const {
        switch (codec_->codec_id) {
        case AV_CODEC_ID_MP3:
        case AV_CODEC_ID_MP2:
        case AV_CODEC_ID_MP1:
            return 4 * 1152;
        case AV_CODEC_ID_OPUS:
            return freq_ / 2; // the decoder settles slowly after a jump
        case AV_CODEC_ID_VORBIS:
            // 8192 samples is the largest Vorbis block, so this covers three blocks of any size.
            return 3 * 8192;
        default:
            return 4 * 4096;
        }
    }

    // Decides whether this opener claims the codec. Reopen turns a codec that isn't claimed into
    // BASS_ERROR_FILEFORM, even if FFmpeg could decode it.
    bool CodecTaken(AVCodecID id) const {
        if (builtIn_) {
            // The formats of the library itself; the rest come with add-ons.
            switch (id) {
            case AV_CODEC_ID_MP1:
            case AV_CODEC_ID_MP2:
            case AV_CODEC_ID_MP3:
            case AV_CODEC_ID_VORBIS:
                return true;
            default:
                // Relies on FFmpeg numbering its PCM codecs in one run that ends before the first
                // ADPCM codec.
                return id >= AV_CODEC_ID_PCM_S16LE && id < AV_CODEC_ID_ADPCM_IMA_QT;
            }
        }
        const char* name = ffmpeg::avcodec_get_name(id);
        // The names must match FFmpeg's own spelling exactly, for example "flac".
        return std::find(codecs_.begin(), codecs_.end(), name) != codecs_.end();
    }

    // The raw ID3v2 block at the start of the file, read before FFmpeg sees the file.
    void ReadId3v2() {
        // Needs a seek callback: the bytes read here must be given back, or FFmpeg would miss the
        // start of the file.
        if (!procs_.seek || !procs_.seek(0, user_)) return;
        uint8_t h[10];
        // A valid header has no 0xFF in its version bytes and a clear top bit in all four size
        // bytes. If one test fails, the file is rewound and treated as having no tag.
        if (!ReadExactly(h, 10) || std::memcmp(h, "ID3", 3) != 0 || h[3] == 0xFF || h[4] == 0xFF ||
            ((h[6] | h[7] | h[8] | h[9]) & 0x80)) {
            procs_.seek(0, user_);
            return;
        }
        // The size holds 7 bits per byte: the bytes 0, 0, 2, 1 mean 2 * 128 + 1 = 257. It leaves
        // out the 10-byte header and the optional 10-byte footer, so the block is 267 bytes, or
        // 277 with the footer flag 0x10.
        size_t size = (size_t(h[6]) << 21) | (size_t(h[7]) << 14) | (size_t(h[8]) << 7) | h[9];
        size += 10 + ((h[5] & 0x10) ? 10 : 0);
        // A tag larger than the file is none; where the length is unknown the block grows only
        // as its bytes arrive, so a hostile size never allocates more than the stream holds.
        const QWORD length = procs_.length ? procs_.length(user_) : 0;
        if (length > 0 && size > length) {
            procs_.seek(0, user_);
            return;
        }
        std::string block(reinterpret_cast<const char*>(h), 10);
        bool whole = true;
        // Grows by at most 64 KiB per round and stops at the first short read.
        while (whole && block.size() < size) {
            const size_t at = block.size();
            block.resize(at + std::min<size_t>(size - at, 1 << 16));
            whole = ReadExactly(reinterpret_cast<uint8_t*>(block.data()) + at, block.size() - at);
        }
        if (whole) id3v2_ = std::move(block); // a block cut short is not offered
        procs_.seek(0, user_);
    }

    // Callbacks may deliver less than asked, so this loops until n bytes are there. It returns
    // false on an early end or an error, and also on a count above n, which would make the
    // remainder wrap around.
    bool ReadExactly(uint8_t* out, size_t n) {
        while (n > 0) {
            const DWORD got = procs_.read(out, static_cast<DWORD>(std::min<size_t>(n, 1 << 20)), user_);
            if (got == 0 || got == 0xFFFFFFFFu || got > n) return false;
            out += got;
            n -= got;
        }
        return true;
    }

    // Tag lists in the container's own field names: FFmpeg files some under generic keys.
    enum class Names { Vorbis, Wma };
    // Returns "KEY=value" items joined by NulList, or an empty string when there are none, which
    // makes Tags return null. For Vorbis, "track" becomes "TRACKNUMBER" and an unlisted "mood"
    // becomes "MOOD"; for WMA, unlisted keys stay as they are.
    static std::string DictList(const AVDictionary* d, Names names) {
        static const char* const kVorbis[][2] = {{"album_artist", "ALBUMARTIST"},
                                                 {"track", "TRACKNUMBER"},
                                                 {"disc", "DISCNUMBER"},
                                                 {"comment", "DESCRIPTION"}};
        static const char* const kWma[][2] = {{"title", "Title"},
                                              {"artist", "Author"},
                                              {"album", "WM/AlbumTitle"},
                                              {"genre", "WM/Genre"},
                                              {"album_artist", "WM/AlbumArtist"},
                                              {"date", "WM/Year"},
                                              {"track", "WM/TrackNumber"},
                                              {"comment", "Description"},
                                              {"copyright", "Copyright"},
                                              {"composer", "WM/Composer"}};
        std::vector<std::string> items;
        const AVDictionaryEntry* e = nullptr;
        // An empty key together with AV_DICT_IGNORE_SUFFIX matches each entry, so passing the
        // previous one back walks the whole dictionary.
        while ((e = ffmpeg::av_dict_get(d, "", e, AV_DICT_IGNORE_SUFFIX))) {
            // FFmpeg files the Vorbis vendor string and its own muxer name as "encoder".
            if (std::strcmp(e->key, "encoder") == 0) continue;
            std::string key = e->key;
            bool mapped = false;
            if (names == Names::Vorbis) {
                for (const auto& m : kVorbis)
                    if (key == m[0]) {
                        key = m[1];
                        mapped = true;
                    }
                if (!mapped)
                    for (char& ch : key)
                        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            } else {
                // No replacement name equals a generic key in the table, so the loop may run on
                // without renaming twice.
                for (const auto& m : kWma)
                    if (key == m[0]) key = m[1];
            }
            items.push_back(key + "=" + e->value);
        }
        return items.empty() ? std::string() : NulList(items);
    }

    // Called at the first open and again from Decode when the stream's metadata changes. It needs
    // fmt_, codec_ and streamIndex_ to be set.
    void BuildTags() {
        const AVStream* st = fmt_->streams[streamIndex_];
        // The stream's own tags win over the container's; the two are not merged.
        const AVDictionary* d = ffmpeg::av_dict_count(st->metadata) ? st->metadata : fmt_->metadata;
        switch (codec_->codec_id) {
        case AV_CODEC_ID_VORBIS:
        case AV_CODEC_ID_OPUS:
        case AV_CODEC_ID_FLAC:
        case AV_CODEC_ID_SPEEX:
            oggTags_ = DictList(d, Names::Vorbis);
            break;
        case AV_CODEC_ID_WMAV1:
        case AV_CODEC_ID_WMAV2:
        case AV_CODEC_ID_WMAPRO:
        case AV_CODEC_ID_WMALOSSLESS:
            wmaTags_ = DictList(d, Names::Wma);
            break;
        default:
            break;
        }
    }

    // Frames of the encoder's padding per the LAME/Xing frame of an MPEG file; -1 when
    // there is no such frame. FFmpeg trims by it while decoding but reports the untrimmed
    // duration.
    int64_t MpegGaplessLength() {
        // The result is the trimmed length of the track in samples. The search begins behind the
        // ID3v2 block, because bytes inside a tag could pass for a frame header.
        if (!procs_.seek || !procs_.seek(id3v2_.size(), user_)) return -1;
        uint8_t f[4096];
        size_t n = 0;
        while (n < sizeof(f)) {
            const DWORD got = procs_.read(f + n, static_cast<DWORD>(sizeof(f) - n), user_);
            if (got == 0 || got == 0xFFFFFFFFu) break;
            n += got;
        }
        // FFmpeg's I/O buffer assumes that the file has not moved; without this step its next read
        // would continue from the wrong place.
        procs_.seek(static_cast<QWORD>(filePos_), user_); // where FFmpeg's reader left it
        for (size_t i = 0; i + 4 < n; ++i) {
            // A frame header starts with eleven set bits: 0xFF, then a byte whose top three bits
            // are set.
            if (f[i] != 0xFF || (f[i + 1] & 0xE0) != 0xE0) continue;
            const int version = (f[i + 1] >> 3) & 3; // 3 = MPEG-1
            const int layer = (f[i + 1] >> 1) & 3;   // 1 = layer III
            const int mode = (f[i + 3] >> 6) & 3;
            // These are reserved values, so the match was chance and the scan goes on. The first
            // plausible header decides: without a Xing or Info mark in it, the answer is -1.
            if (version == 1 || layer == 0) continue;
            const int spf = layer == 3 ? 384 : (layer == 2 || version == 3) ? 1152 : 576;
            // The mark follows the Layer III side information, whose length depends on version and
            // channel mode (3 is mono). For MPEG-1 stereo it sits at 4 + 32 = 36 bytes into the
            // frame.
            const size_t side = version == 3 ? (mode == 3 ? 17 : 32) : (mode == 3 ? 9 : 17);
            size_t x = i + 4 + (layer == 1 ? side : 0);
            if (x + 8 > n || (std::memcmp(f + x, "Xing", 4) != 0 && std::memcmp(f + x, "Info", 4) != 0))
                return -1;
            const uint32_t flagsX =
                (uint32_t(f[x + 4]) << 24) | (f[x + 5] << 16) | (f[x + 6] << 8) | f[x + 7];
            // Bit 0 says that a frame count is present; without it there is nothing to work the
            // length out from.
            if (!(flagsX & 1)) return -1;
            size_t p = x + 8;
            const uint32_t frames = (uint32_t(f[p]) << 24) | (f[p + 1] << 16) | (f[p + 2] << 8) | f[p + 3];
            p += 4;
            // Optional fields lie between the count and the encoder's name: the byte count, the
            // 100-byte seek table and the quality value. With all of them present, the name starts
            // 120 bytes after the mark.
            if (flagsX & 2) p += 4;
            if (flagsX & 4) p += 100;
            if (flagsX & 8) p += 4;
            int64_t total = int64_t(frames) * spf;
            if (p + 24 <= n && (std::memcmp(f + p, "LAME", 4) == 0 || std::memcmp(f + p, "Lavc", 4) == 0 ||
                                std::memcmp(f + p, "Lavf", 4) == 0)) {
                // Delay and padding are two 12-bit numbers packed into three bytes. 0x24 0x04 0x50
                // gives a delay of 0x240 = 576 and a padding of 0x450 = 1104. For 100 frames of
                // 1152 samples, that leaves 115200 - 1680 = 113520.
                const uint8_t* d = f + p + 21;
                const int delay = (d[0] << 4) | (d[1] >> 4);
                const int padding = ((d[1] & 0x0F) << 8) | d[2];
                total -= delay + padding;
            } else {
                total -= 529; // the decoder's own delay, which FFmpeg always drops
            }
            // A count that comes out at zero or less is treated as missing, so the caller keeps
            // the length it got from the duration.
            return total > 0 ? total : -1;
        }
        return -1;
    }

    // iTunSMPB: " 00000000 priming padding samples …" — the sample count of the track.
    int64_t ItunesLength() const {
        // The container's metadata is searched before the stream's.
        const AVDictionaryEntry* e = ffmpeg::av_dict_get(fmt_->metadata, "iTunSMPB", nullptr, 0);
        if (!e) e = ffmpeg::av_dict_get(fmt_->streams[streamIndex_]->metadata, "iTunSMPB", nullptr, 0);
        if (!e) return -1;
        unsigned zero = 0, priming = 0, padding = 0;
        unsigned long long samples = 0;
        // The fields are hexadecimal, and all four must parse. " 00000000 00000840 000001CA
        // 00000000003F31F6" has priming 2112, padding 458 and 4141558 samples; priming and padding
        // are already excluded from that last number.
        if (std::sscanf(e->value, " %x %x %x %llx", &zero, &priming, &padding, &samples) != 4 || samples == 0)
            return -1;
        return static_cast<int64_t>(samples);
    }

    // Opens (or re-opens from the start) the file through the callbacks.
    int Reopen() {
        // On failure everything is closed again and fmt_ is null, which Seek and Decode test for.
        // Tags, length and cap are worked out the first time and kept by later calls.
        Close();
        filePos_ = 0;
        position_ = 0;
        // At the first open a refused rewind is tolerated. Later on the file has been read, and
        // decoding from the middle would give wrong positions.
        if (procs_.seek && !procs_.seek(0, user_) && firstOpenDone_) return SetError(BASS_ERROR_FILEOPEN);
        auto* buffer = static_cast<uint8_t*>(ffmpeg::av_malloc(kIoBuffer));
        if (!buffer) return SetError(BASS_ERROR_MEM);
        // Without a seek callback FFmpeg gets none either and treats the input as a forward-only
        // stream.
        avio_.reset(ffmpeg::avio_alloc_context(buffer, kIoBuffer, 0, this, &ReadPacket, nullptr,
                                               procs_.seek ? &SeekPacket : nullptr));
        if (!avio_) {
            // The context would have owned the buffer; as there is none, the buffer is freed by
            // hand.
            ffmpeg::av_free(buffer);
            return SetError(BASS_ERROR_MEM);
        }
        const AVInputFormat* input = nullptr;
        // Probing looks at up to verify_ bytes and then puts them back in front of the I/O
        // context, so the second probe below and the demuxer both begin at the start.
        int score = ffmpeg::av_probe_input_buffer2(avio_.get(), &input, nullptr, nullptr, 0, verify_);
        // An MPEG stream of a few frames only ever gets a weak score: it counts once the whole
        // file was looked at and still reads as one (short sounds are whole files of 1-3 frames).
        if (score > 0 && score < AVPROBE_SCORE_RETRY && input && std::string(input->name) == "mp3") {
            const int64_t size = procs_.length ? static_cast<int64_t>(procs_.length(user_)) : -1;
            // With verify_ at 2048, a 5000-byte file is probed again over its full length. A
            // 1500-byte file was already seen whole and goes straight to the next test.
            if (size > verify_ && size <= (1 << 24)) {
                input = nullptr;
                score = ffmpeg::av_probe_input_buffer2(avio_.get(), &input, nullptr, nullptr, 0, int(size));
            }
            if (input && std::string(input->name) == "mp3" && size > 0 && size <= (1 << 24))
                score = AVPROBE_SCORE_RETRY;
        }
        // A weak guess over arbitrary bytes is not a format we know.
        if (score < AVPROBE_SCORE_RETRY || !input) {
            Close();
            return SetError(BASS_ERROR_FILEFORM);
        }
        AVFormatContext* raw = ffmpeg::avformat_alloc_context();
        if (!raw) {
            Close();
            return SetError(BASS_ERROR_MEM);
        }
        raw->pb = avio_.get();
        // Tells FFmpeg that the I/O context isn't its own, so closing the format context leaves
        // avio_ to its own deleter.
        raw->flags |= AVFMT_FLAG_CUSTOM_IO;
        raw->probesize = std::max<int64_t>(verify_, 32 * 1024);
        if (ffmpeg::avformat_open_input(&raw, nullptr, input, nullptr) < 0) {
            Close(); // raw is freed by avformat_open_input on failure
            return SetError(BASS_ERROR_FILEFORM);
        }
        // Ownership passes to fmt_ only now; before this a failed avformat_open_input has freed
        // raw itself, and a second owner would free it twice.
        fmt_.reset(raw);
        if (ffmpeg::avformat_find_stream_info(raw, nullptr) < 0) {
            Close();
            return SetError(BASS_ERROR_FILEFORM);
        }
        const AVCodec* dec = nullptr;
        streamIndex_ = ffmpeg::av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, &dec, 0);
        // A missing decoder is set apart from having no audio, because the two lead to different
        // errors below.
        if (streamIndex_ < 0 && streamIndex_ != AVERROR_DECODER_NOT_FOUND) {
            Close();
            return SetError(BASS_ERROR_FILEFORM);
        }
        if (streamIndex_ < 0) {
            // Still ours to refuse silently when the format belongs to no one here.
            streamIndex_ = ffmpeg::av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
            const bool taken =
                streamIndex_ >= 0 && CodecTaken(raw->streams[streamIndex_]->codecpar->codec_id);
            // taken had to be worked out before this call, since Close frees the streams that raw
            // points to.
            Close();
            // BASS_ERROR_CODEC says that the format belongs here but can't be decoded;
            // BASS_ERROR_FILEFORM says that it is not ours.
            return SetError(taken ? BASS_ERROR_CODEC : BASS_ERROR_FILEFORM);
        }
        const std::string demuxerName = raw->iformat->name;
        // Modules and game music are the music loader's, not streams.
        if (!CodecTaken(raw->streams[streamIndex_]->codecpar->codec_id) || demuxerName.rfind("lib", 0) == 0) {
            Close();
            return SetError(BASS_ERROR_FILEFORM);
        }
        // Lets the demuxer drop packets of other streams, such as cover pictures. Decode still
        // compares stream_index in case some come through.
        for (unsigned i = 0; i < raw->nb_streams; ++i)
            if (static_cast<int>(i) != streamIndex_) raw->streams[i]->discard = AVDISCARD_ALL;
        AVStream* st = raw->streams[streamIndex_];
        const AVCodecParameters* par = st->codecpar;
        // Later code divides by the sample rate and by the frame size, so neither may be zero.
        if (par->sample_rate <= 0 || par->ch_layout.nb_channels <= 0 || par->ch_layout.nb_channels > 32) {
            Close();
            return SetError(BASS_ERROR_FILEFORM);
        }
        codec_.reset(ffmpeg::avcodec_alloc_context3(dec));
        if (!codec_ || ffmpeg::avcodec_parameters_to_context(codec_.get(), par) < 0) {
            Close();
            return SetError(BASS_ERROR_MEM);
        }
        // The decoder needs the unit of the packets' timestamps to adjust them when it trims
        // samples at the start.
        codec_->pkt_timebase = st->time_base;
        if (ffmpeg::avcodec_open2(codec_.get(), dec, nullptr) < 0) {
            Close();
            return SetError(BASS_ERROR_CODEC);
        }
        freq_ = static_cast<DWORD>(par->sample_rate);
        // Fixed for the stream's life between opens; ConvertFrame drops frames with another
        // channel count, so FrameBytes stays valid for what is pending.
        chans_ = static_cast<DWORD>(par->ch_layout.nb_channels);
        ctype_ = ChannelType(par);
        origres_ = SourceResolution(par);
        outFormat_ = OutFormat();
        eof_ = false;
        st->event_flags &= ~AVSTREAM_EVENT_FLAG_METADATA_UPDATED; // the first tags are no change
        if (!firstOpenDone_) {
            // Set before the prescan, whose nested Reopen would otherwise scan again without end.
            firstOpenDone_ = true;
            BuildTags();
            lengthFrames_ = -1;
            // The stream's duration is preferred and is counted in its time base. The container's
            // is in microseconds: 2500000 at 44100 Hz gives 110250 frames. With neither, the
            // length stays -1 for unknown.
            if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
                lengthFrames_ =
                    ffmpeg::av_rescale_q(st->duration, st->time_base, AVRational{1, par->sample_rate});
            else if (raw->duration != AV_NOPTS_VALUE && raw->duration > 0)
                lengthFrames_ = ffmpeg::av_rescale(raw->duration, par->sample_rate, AV_TIME_BASE);
            const std::string demuxer = raw->iformat->name;
            switch (par->codec_id) {
            case AV_CODEC_ID_MP1:
            case AV_CODEC_ID_MP2:
            case AV_CODEC_ID_MP3:
                if (demuxer == "mp3") {
                    const int64_t n = MpegGaplessLength();
                    if (n > 0) {
                        // FFmpeg trims the end only when it knows the file's size.
                        lengthFrames_ = n;
                        capFrames_ = n;
                    }
                }
                break;
            case AV_CODEC_ID_OPUS:
                // Ogg counts the pre-skip in the stream's duration; MP4's edit list has taken it
                // off already.
                if (demuxer.find("mp4") == std::string::npos && lengthFrames_ > par->initial_padding)
                    lengthFrames_ -= par->initial_padding; // pre-skip
                break;
            default:
                break;
            }
            if (demuxer.find("mp4") != std::string::npos) {
                // The edit list (or iTunSMPB) gives the end; FFmpeg only trims the start.
                const int64_t itunes = ItunesLength();
                // The tag's sample count wins over the duration. If neither is known, the cap
                // stays at -1 and Read doesn't limit anything.
                if (itunes > 0) lengthFrames_ = itunes;
                capFrames_ = lengthFrames_;
            }
            if (flags_ & BASS_STREAM_PRESCAN) {
                // The length is what decodes, not what the header claims.
                int64_t frames = 0;
                // Emptying pending_ each round keeps memory at about one decoded frame, however
                // long the file is.
                while (Decode()) {
                    frames += static_cast<int64_t>((pending_.size() - pendingPos_) / FrameBytes());
                    pending_.clear();
                    pendingPos_ = 0;
                }
                // Decode doesn't know about the cap, so it is applied here: 100000 decoded frames
                // with a cap of 98000 give 98000, while 95000 decoded frames lower both length and
                // cap to 95000.
                lengthFrames_ = capFrames_ >= 0 ? std::min(frames, capFrames_) : frames;
                if (capFrames_ >= 0) capFrames_ = lengthFrames_;
                if (frames == 0) {
                    Close();
                    return SetError(BASS_ERROR_FILEFORM);
                }
                // The scan has used up the file and drained the codec, so the chain is built anew
                // from the start. The length just found is kept.
                return Reopen();
            }
        }
        return BASS_OK;
    }

    // Appends one decoded frame to pending_ in the output format. On false pending_ is unchanged,
    // and Decode goes on to the next frame.
    bool ConvertFrame(AVFrame* frame) {
        if (frame->ch_layout.nb_channels != static_cast<int>(chans_) || frame->nb_samples <= 0)
            return false; // a mid-stream channel change is not followed
        // The converter is made on the first frame and again when the sample format changes. Rate
        // and layout are the frame's own on both sides, so the number of samples stays the same.
        if (!swr_ || frame->format != swrIn_) {
            SwrContext* s = nullptr;
            if (ffmpeg::swr_alloc_set_opts2(&s, &frame->ch_layout, outFormat_, frame->sample_rate,
                                            &frame->ch_layout, static_cast<AVSampleFormat>(frame->format),
                                            frame->sample_rate, 0, nullptr) < 0 ||
                ffmpeg::swr_init(s) < 0) {
                ffmpeg::swr_free(&s);
                return false;
            }
            swr_.reset(s);
            swrIn_ = frame->format;
        }
        const size_t bytes = static_cast<size_t>(frame->nb_samples) * FrameBytes();
        const size_t base = pending_.size();
        pending_.resize(base + bytes);
        // Taken after the resize, which may move the vector's storage.
        uint8_t* out = pending_.data() + base;
        const int got =
            ffmpeg::swr_convert(swr_.get(), &out, frame->nb_samples,
                                const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
        if (got < 0) {
            pending_.resize(base);
            return false;
        }
        // Cut to what the converter really delivered, so that no unfilled bytes are handed out.
        pending_.resize(base + static_cast<size_t>(got) * FrameBytes());
        return true;
    }

    // Decodes until some output is pending; false at the end. Sets lastPts_ to the first
    // sample of the frame decoded last (or -1 when unknown).
    bool Decode() {
        if (!fmt_) return false;
        std::unique_ptr<AVFrame, FrameDeleter> frame(ffmpeg::av_frame_alloc());
        std::unique_ptr<AVPacket, PacketDeleter> pkt(ffmpeg::av_packet_alloc());
        if (!frame || !pkt) return false;
        int bad = 0;
        for (;;) {
            // Finished frames are fetched before anything is sent. The codec asks for input with
            // EAGAIN, and at that point it accepts another packet.
            const int r = ffmpeg::avcodec_receive_frame(codec_.get(), frame.get());
            if (r == 0) {
                lastPts_ = -1;
                const int64_t ts = frame->best_effort_timestamp;
                if (ts != AV_NOPTS_VALUE) {
                    const AVStream* st = fmt_->streams[streamIndex_];
                    // Timestamps are counted from the stream's start time, so that the first
                    // sample is position 0 even when the file's clock begins elsewhere.
                    int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
                    lastPts_ = ffmpeg::av_rescale_q(ts - start, st->time_base,
                                                    AVRational{1, static_cast<int>(freq_)});
                }
                // A frame that yields no output is skipped, and the loop goes on to the next.
                if (ConvertFrame(frame.get()) && pending_.size() > pendingPos_) return true;
                continue;
            }
            if (r == AVERROR_EOF) return false;
            if (r != AVERROR(EAGAIN)) return false;
            if (eof_) {
                return false;
            }
            // The packet at which SeekBySkipping stopped has already left the demuxer, so it must
            // go in before a new one is read or its audio would be missing.
            if (held_) {
                ffmpeg::avcodec_send_packet(codec_.get(), held_.get());
                held_.reset();
                continue;
            }
            const int rr = ffmpeg::av_read_frame(fmt_.get(), pkt.get());
            if (rr < 0) {
                eof_ = true;
                // A read error counts as the end too. The null packet makes the codec give out the
                // frames it still holds, and the loop collects them until AVERROR_EOF.
                ffmpeg::avcodec_send_packet(codec_.get(), nullptr); // drain
                continue;
            }
            AVStream* st = fmt_->streams[streamIndex_];
            if (st->event_flags & AVSTREAM_EVENT_FLAG_METADATA_UPDATED) {
                // A new logical stream of a chained Ogg file (or new in-band tags).
                st->event_flags &= ~AVSTREAM_EVENT_FLAG_METADATA_UPDATED;
                BuildTags();
                if (codec_->codec_id == AV_CODEC_ID_VORBIS || codec_->codec_id == AV_CODEC_ID_OPUS ||
                    codec_->codec_id == AV_CODEC_ID_FLAC)
                    FireSync(BASS_SYNC_OGG_CHANGE, 0);
            }
            if (pkt->stream_index == streamIndex_) {
                // The count is local to one call and so begins again once output was produced. The
                // 1001st refused packet ends the stream, after draining what the codec still
                // holds.
                if (ffmpeg::avcodec_send_packet(codec_.get(), pkt.get()) < 0 && ++bad > kMaxBadPackets) {
                    ffmpeg::av_packet_unref(pkt.get());
                    eof_ = true;
                    ffmpeg::avcodec_send_packet(codec_.get(), nullptr);
                    continue;
                }
            }
            ffmpeg::av_packet_unref(pkt.get());
        }
    }

    // Converts the target to the stream's time base and adds the start time, the reverse of what
    // Decode does for lastPts_. If the seek itself fails, false is returned with the chain still
    // open, and Seek picks the way on.
    bool SeekByTimestamp(int64_t target) {
        const AVStream* st = fmt_->streams[streamIndex_];
        const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
        const int64_t ts =
            start + ffmpeg::av_rescale_q(target, AVRational{1, static_cast<int>(freq_)}, st->time_base);
        if (ffmpeg::av_seek_frame(fmt_.get(), streamIndex_, ts, AVSEEK_FLAG_BACKWARD) < 0) return false;
        return StartDecodingHere(target);
    }

    // Lossy formats whose demuxers seek only roughly: demux without decoding from the start
    // (or from here when the target is ahead) up to the pre-roll before the target, so the
    // timestamps stay those of a plain read; then decode from there.
    bool SeekBySkipping(int64_t target) {
        const int64_t want = target - Preroll();
        // False here is no failure: Seek finds the target ahead and fmt_ open, and decodes on to
        // it.
        if (want <= position_ + static_cast<int64_t>(freq_) && target >= position_)
            return false; // close enough: decoding on is as quick
        if (target < position_ || !fmt_) {
            if (Reopen()) return false;
        }
        // The target lies within the pre-roll of the start. The file has just been reopened, so
        // plain decoding from position 0 does the job.
        if (want <= 0) return true;
        // Fetched after the possible Reopen, which frees the old streams.
        const AVStream* st = fmt_->streams[streamIndex_];
        const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
        std::unique_ptr<AVPacket, PacketDeleter> pkt(ffmpeg::av_packet_alloc());
        if (!pkt) return false;
        int64_t next = AV_NOPTS_VALUE; // packets inside an Ogg page come without timestamps
        for (;;) {
            if (ffmpeg::av_read_frame(fmt_.get(), pkt.get()) < 0 ||
                (pkt->stream_index == streamIndex_ && pkt->pts == AV_NOPTS_VALUE && next == AV_NOPTS_VALUE)) {
                // Past the end, or nothing to count by: the caller decodes from the start.
                Reopen();
                return false;
            }
            if (pkt->stream_index != streamIndex_) {
                ffmpeg::av_packet_unref(pkt.get());
                continue;
            }
            // The packet is taken to begin where the one before ended: after a packet at 0 lasting
            // 960, the next gets 960.
            if (pkt->pts == AV_NOPTS_VALUE) pkt->pts = next;
            next = pkt->pts + pkt->duration;
            const int64_t end =
                ffmpeg::av_rescale_q(next - start, st->time_base, AVRational{1, static_cast<int>(freq_)});
            // Stops at the first packet that ends after the wanted place. With 1152-sample packets
            // and want at 10000, that is the one covering 9216 to 10368.
            if (end > want && pkt->duration > 0) break;
            ffmpeg::av_packet_unref(pkt.get());
        }
        // Must be in place before StartDecodingHere, whose call to Decode sends it first.
        held_ = std::move(pkt);
        return StartDecodingHere(target);
    }

    // After a jump in the file: decode afresh and take the position from the first frame's
    // timestamp. Landed after the target or nowhere known: start over.
    bool StartDecodingHere(int64_t target) {
        // Drops the codec's state from the old place and lets it accept packets again if it had
        // been drained, which is also why eof_ is cleared below.
        ffmpeg::avcodec_flush_buffers(codec_.get());
        swr_.reset();
        pending_.clear();
        pendingPos_ = 0;
        eof_ = false;
        // A landing after the target can't be corrected by discarding. Reopen puts position_ back
        // to 0, and Seek then decodes from there.
        if (!Decode() || lastPts_ < 0 || lastPts_ > target) {
            Reopen();
            return false;
        }
        // pending_ now starts with this sample. For target 100000 and a first frame at 97920,
        // Discard drops the remaining 2080.
        position_ = lastPts_;
        return true;
    }

    // Drops decoded output from position_ up to target.
    bool Discard(int64_t target) {
        // Moves pendingPos_ and position_ in step. It returns false when the data ends before the
        // target, which Seek reports as BASS_ERROR_POSITION.
        const DWORD fb = FrameBytes();
        while (position_ < target) {
            if (pendingPos_ >= pending_.size()) {
                pending_.clear();
                pendingPos_ = 0;
                if (!Decode()) return false;
            }
            const int64_t avail = static_cast<int64_t>((pending_.size() - pendingPos_) / fb);
            const int64_t n = std::min(avail, target - position_);
            pendingPos_ += static_cast<size_t>(n) * fb;
            position_ += n;
        }
        return true;
    }

    DWORD flags_;
    std::vector<std::string> codecs_;
    bool builtIn_ = true;
    std::string id3v2_;
    std::string oggTags_;
    std::string wmaTags_;
    // Frame position at which Read stops although the decoder may have more; -1 means no cap.
    int64_t capFrames_ = -1;
    std::unique_ptr<AVPacket, PacketDeleter> held_; // sent before the next read
    BASS_FILEPROCS procs_{};
    void* user_ = nullptr;
    int verify_ = kMinProbe;
    bool firstOpenDone_ = false;

    std::unique_ptr<AVIOContext, AvioDeleter> avio_;
    std::unique_ptr<AVFormatContext, FormatContextDeleter> fmt_;
    std::unique_ptr<AVCodecContext, CodecContextDeleter> codec_;
    std::unique_ptr<SwrContext, SwrDeleter> swr_;
    // Input sample format that swr_ was built for; it has meaning only while swr_ is set.
    int swrIn_ = -1;
    int streamIndex_ = -1;
    // Position of the callbacks' file, not of the demuxer, which lags behind by the unread part of
    // the I/O buffer.
    int64_t filePos_ = 0;
    bool eof_ = true;

    DWORD freq_ = 0;
    DWORD chans_ = 0;
    DWORD ctype_ = BASS_CTYPE_STREAM;
    DWORD origres_ = 0;
    AVSampleFormat outFormat_ = AV_SAMPLE_FMT_S16;
    // Length in output frames, or -1 when unknown.
    int64_t lengthFrames_ = -1;
    int64_t position_ = 0; // in output frames
    // Position of the last decoded frame's first sample; StartDecodingHere takes the new position
    // from it.
    int64_t lastPts_ = -1;
    std::vector<uint8_t> pending_;
    // Bytes of pending_ already used; once it reaches the size, the buffer is cleared and filled
    // again.
    size_t pendingPos_ = 0;
};

} // namespace

// Creates and opens a stream. It returns null with *error set on failure, and otherwise the stream
// with BASS_OK. A null codecs list stands for the built-in formats.
std::shared_ptr<Channel> OpenCodecStream(const BASS_FILEPROCS& procs, void* user, DWORD flags,
                                         const std::vector<std::string>* codecs, DWORD verify,
                                         bool closeOnFail, int* error) {
    if (!ffmpeg::Available()) {
        *error = BASS_ERROR_NOTAVAIL;
        return nullptr;
    }
    auto s = std::make_shared<Stream>(flags, procs, user, codecs);
    if (int e = s->Open(verify)) {
        // Set before s goes out of scope, because the destructor reads it to decide on the close
        // callback. After a successful open it stays true, and the stream closes the file when it
        // is destroyed.
        s->closeFile_ = closeOnFail;
        *error = e;
        return nullptr;
    }
    *error = BASS_OK;
    return s;
}

} // namespace bass
