/*
 * Finds DTS frames in a byte stream and decodes them through libdca into interleaved float
 * samples. TDCAParser looks for a frame, hands it to libdca and gives out its blocks one by one;
 * TDCADecoder puts each block into WAVE channel order and serves it in whatever sizes Read is
 * asked for. The source's position ties the steps together: a found frame leaves it at that
 * frame's start, a prepared one just behind it, and times are computed from it. Initialize has to
 * succeed before a decoder is built, because the decoder takes its buffer size and byte rate from
 * the parser.
 */
#include "plugins/inputdts/ZOLV.InputDTS.Parser.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace dts {
namespace {

constexpr int32_t kBufferSize = 8192;
constexpr int32_t kSyncAttempts = 8;
// Skipped on top of the 8192 bytes just searched, so one miss moves on by 73727 bytes and eight
// attempts span about 590 KB.
constexpr int32_t kSkipAfterMiss = 65535;
constexpr int32_t kMaxFrameLength = 4096;
// Raw bytes a frame header takes (a 14-bit stream spreads it wider than a 16-bit one).
constexpr int32_t kHeaderBytes = 20;
// Zeroed bytes behind every buffer libdca reads from.
constexpr int32_t kSlack = 64;
// How far behind a frame the next header may start: IEC 61937 bursts pad a frame with zeros up
// to the next burst's preamble.
constexpr int32_t kLookahead = kMaxFrameLength + 8 + kHeaderBytes;
// A bit-rate code of 3 or less (open, variable, lossless) is timed as 16-bit stereo CD audio.
constexpr int32_t kDefaultBitrate = 1411200;

// Rejects the 0 that means no sync, and bounds a frame to half the read buffer so that it fits
// whole once read from its start.
bool ValidLength(int32_t length) {
    return length >= 1 && length <= kMaxFrameLength;
}

// The preamble words Pa Pb of an IEC 61937 burst, little-endian or byte-swapped.
bool IsBurstPreamble(const uint8_t* p) {
    static const uint8_t le[4] = {0x72, 0xF8, 0x1F, 0x4E};
    static const uint8_t be[4] = {0xF8, 0x72, 0x4E, 0x1F};
    return std::memcmp(p, le, 4) == 0 || std::memcmp(p, be, 4) == 0;
}

// Channels libdca delivers for output flags, in its order (front centre first, LFE last).
int32_t DeliveredChannels(int32_t flags) {
    static const int32_t counts[11] = {1, 2, 2, 2, 2, 3, 3, 4, 4, 5, 6};
    // Mode 9 with the LFE bit gives 5 + 1 = 6. A mode above 10 has no table entry and counts as 0
    // channels, which FillFromBlock turns into a silent block.
    const int32_t mode = flags & kDcaChannelMask;
    if (mode > 10) return 0;
    return counts[mode] + ((flags & kDcaLfe) ? 1 : 0);
}

} // namespace

// --- TDCABuffer ----------------------------------------------------------------------------

TDCABuffer::TDCABuffer(int32_t size) : data_(static_cast<size_t>(size) + kSlack, 0), size_(size) {}

void TDCABuffer::SetUsed(int32_t used) {
    used_ = std::clamp(used, 0, size_);
}

// Moves the rest to the front, so Data() starts at the first unread byte: taking 40 of 100 leaves
// 60 at the start. The ranges can overlap, hence memmove.
void TDCABuffer::Remove(int32_t count) {
    if (count <= 0) return;
    if (count >= used_) {
        used_ = 0;
        return;
    }
    std::memmove(data_.data(), data_.data() + count, static_cast<size_t>(used_ - count));
    used_ -= count;
}

// --- TDCAParser ----------------------------------------------------------------------------

TDCAParser::TDCAParser(IZOLVStream* source)
    : buffer_(kBufferSize), lookahead_(kLookahead + kSlack, 0), source_(source) {
    handle_ = dca_init(0);
    // A throwing constructor skips the destructor, but the handle is null here, so nothing is left
    // to free.
    if (!handle_) throw std::bad_alloc();
}

TDCAParser::~TDCAParser() {
    dca_free(handle_);
}

bool TDCAParser::HeaderAt(uint8_t* bytes, int32_t count) {
    if (count < kHeaderBytes) return false;
    int32_t flags = 0, rate = 0, bits = 0;
    return ValidLength(dca_syncinfo(handle_, bytes, flags, rate, bits));
}

// Confirms a candidate by looking for another header right behind it, since a sync pattern can
// also turn up by chance inside other data. `at` is the frame's place in the stream, `offset` its
// place in the buffer.
bool TDCAParser::NextHeaderFollows(int64_t at, int32_t offset, int32_t length) {
    const int32_t behind = offset + length;
    uint8_t* p = nullptr;
    int32_t n = 0;
    bool toEnd = false;
    // kLookahead is 4096 + 8 + 20 = 4124 bytes. In a full buffer a 2048-byte frame at offset 0
    // leaves 6144, which is enough; at offset 2100 it leaves 4044, so the bytes are read from the
    // source instead.
    if (buffer_.Used() - behind >= kLookahead) {
        p = buffer_.Data() + behind;
        n = kLookahead;
    } else {
        const int64_t saved = source_->GetPosition();
        if (FAILED(source_->Seek(at + length, ZOLV_SEEK_BEGIN))) return false;
        const int64_t got = source_->Read(lookahead_.data(), kLookahead);
        // Puts the source back, because the search goes on from the buffer and may still need the
        // position after it.
        source_->Seek(saved, ZOLV_SEEK_BEGIN);
        n = static_cast<int32_t>(std::clamp<int64_t>(got, 0, kLookahead));
        // Clears what an earlier, longer read may have left, so libdca sees zeros behind the new
        // bytes.
        std::memset(lookahead_.data() + n, 0, lookahead_.size() - static_cast<size_t>(n));
        p = lookahead_.data();
        toEnd = n < kLookahead;
    }
    int32_t q = 0;
    while (q < n && p[q] == 0)
        ++q;
    // The preamble is four 16-bit words, Pa to Pd; the frame starts after these 8 bytes.
    if (q + 8 <= n && IsBurstPreamble(p + q)) q += 8;
    if (q + kHeaderBytes > n) return toEnd; // the stream ends behind the frame
    return HeaderAt(p + q, n - q);
}

// On success the buffer starts with the frame and the source stands at its first byte. Fails when
// the source has no more bytes or after eight windows without a confirmed frame.
bool TDCAParser::FindFrame(TFrame& frame) {
    frame = TFrame{};
    for (int32_t attempt = 0; attempt < kSyncAttempts; ++attempt) {
        const int64_t start = source_->GetPosition();
        const int64_t got = source_->Read(buffer_.Data(), buffer_.Size());
        buffer_.SetUsed(static_cast<int32_t>(std::clamp<int64_t>(got, 0, buffer_.Size())));
        if (buffer_.Used() == 0) return false;
        const int32_t used = buffer_.Used();
        int32_t sync = -1;
        for (int32_t offset = 0; offset + kHeaderBytes <= used; ++offset) {
            int32_t flags = 0, rate = 0, bits = 0;
            const int32_t length = dca_syncinfo(handle_, buffer_.Data() + offset, flags, rate, bits);
            if (!ValidLength(length) || !NextHeaderFollows(start + offset, offset, length)) continue;
            // The check above parsed another header: take this one's again.
            dca_syncinfo(handle_, buffer_.Data() + offset, flags, rate, bits);
            frame = TFrame{flags, length, rate, bits};
            sync = offset;
            break;
        }
        if (sync >= 0) {
            const int64_t at = start + sync;
            buffer_.Remove(sync);
            // A frame found late in the window may be cut off: at offset 5000 only 3192 bytes
            // remain of a possible 4096. Reading again from its start brings in the rest.
            if (buffer_.Used() < frame.length) {
                source_->Seek(at, ZOLV_SEEK_BEGIN);
                const int64_t again = source_->Read(buffer_.Data(), buffer_.Size());
                buffer_.SetUsed(static_cast<int32_t>(std::clamp<int64_t>(again, 0, buffer_.Size())));
            }
            // A frame cut short by the end of the stream: libdca sees zeros after what is there.
            if (buffer_.Used() < frame.length)
                std::memset(buffer_.Data() + buffer_.Used(), 0,
                            static_cast<size_t>(buffer_.Size() + kSlack - buffer_.Used()));
            // The reads above went past the frame; callers work out offsets and the next frame
            // from this position.
            source_->Seek(at, ZOLV_SEEK_BEGIN);
            return true;
        }
        buffer_.Remove(used);
        source_->Seek(kSkipAfterMiss, ZOLV_SEEK_CURRENT);
    }
    return false;
}

bool TDCAParser::Initialize() {
    TFrame frame;
    if (!FindFrame(frame) || !ValidLength(frame.length)) return false;
    // Output is limited to mono, stereo and 5.1. Modes 9 and 10 are asked for as 5.1; the other
    // non-mono modes as stereo.
    const int32_t mode = frame.flags & kDcaChannelMask;
    if (mode == kDcaMono) {
        channelsFlags_ = kDcaMono;
        channels_ = 1;
    } else if (mode == kDca3f2r || mode == kDca4f2r) {
        channelsFlags_ = kDca3f2r | kDcaLfe;
        channels_ = 6;
    } else {
        channelsFlags_ = kDcaStereo;
        channels_ = 2;
    }
    sampleRate_ = frame.sampleRate;
    bitrate_ = frame.bitrate <= 3 ? kDefaultBitrate : frame.bitrate;
    // FindFrame left the source at the first frame, so bytes before it count neither for the
    // duration nor for positions.
    contentOffset_ = source_->GetPosition();
    const int64_t size = source_->GetSize();
    // At the default 1411200 bits a second a byte rate of 176400 results, so 1764000 bytes last 10
    // seconds.
    duration_ = static_cast<float>(static_cast<double>(std::max<int64_t>(0, size - contentOffset_)) /
                                   (bitrate_ / 8.0));
    return true;
}

bool TDCAParser::PrepareNextFrame() {
    blockCount_ = blockIndex_ = 0;
    TFrame frame;
    if (!FindFrame(frame)) return false;
    if (frame.sampleRate > 0) sampleRate_ = frame.sampleRate;
    const int64_t at = source_->GetPosition();
    int32_t flags = static_cast<int32_t>(channelsFlags_) | kDcaAdjustLevel;
    if (dca_frame(handle_, buffer_.Data(), flags, 1.0f, 0.0f) == 0) {
        blockCount_ = std::max(0, dca_blocks_num(handle_));
        // libdca reports here what it will really deliver, which can differ from the request;
        // FillFromBlock goes by it.
        outputFlags_ = flags;
    }
    // Moves on even when libdca refused the frame; otherwise the next call would find the same one
    // again.
    source_->Seek(at + frame.length, ZOLV_SEEK_BEGIN);
    return HasBlock();
}

// The block is counted before decoding, so a failure still uses it up, and the frame's remaining
// blocks are dropped with it. The samples lie in libdca's memory and must be copied before the
// next block.
const float* TDCAParser::ExtractBlock() {
    if (!HasBlock()) return nullptr;
    ++blockIndex_;
    if (dca_block(handle_) != 0) {
        DropBlocks();
        return nullptr;
    }
    return dca_samples(handle_);
}

float TDCAParser::Position() const {
    const int64_t bytes = std::max<int64_t>(0, source_->GetPosition() - contentOffset_);
    return static_cast<float>(static_cast<double>(bytes) / (bitrate_ / 8.0));
}

// The byte reached is seldom the start of a frame; the next FindFrame searches forward from it.
void TDCAParser::SetPosition(float seconds) {
    const double bytes = std::trunc(bitrate_ / 8.0 * std::max(0.0f, seconds));
    source_->Seek(contentOffset_ + static_cast<int64_t>(bytes), ZOLV_SEEK_BEGIN);
}

// --- TDCADecoder ---------------------------------------------------------------------------

TDCADecoder::TDCADecoder(std::unique_ptr<TDCAParser> parser)
    : buffer_(parser->Channels() * kDcaBlockSamples * 4),
      bytesPerSecond_(int64_t(parser->Channels()) * 4 * parser->SampleRate()), parser_(std::move(parser)) {
    // libdca delivers front centre, left, right, surrounds, LFE; WAVE order is FL FR FC LFE BL BR.
    if (parser_->Channels() == 6)
        reorderMap_ = {2, 0, 1, 4, 5, 3};
    else
        reorderMap_ = {0, 1, 2, 3, 4, 5};
}

int64_t TDCADecoder::StreamSize() const {
    return parser_->Source()->GetSize();
}

int64_t TDCADecoder::RawSize() const {
    return static_cast<int64_t>(std::trunc(double(bytesPerSecond_) * parser_->Duration()));
}

// Decoded bytes not yet read plus the frame's blocks still to come. With six channels a block is
// 256 * 6 * 4 = 6144 bytes, so five blocks and 1000 left-over bytes make 31720.
int64_t TDCADecoder::PendingBytes() const {
    return buffer_.Used() + int64_t(parser_->BlockCount() - parser_->BlockIndex()) * buffer_.Size();
}

int64_t TDCADecoder::RawPosition() const {
    const auto prepared =
        static_cast<int64_t>(std::trunc(double(parser_->Position()) * double(bytesPerSecond_)));
    // The source already stands behind the prepared frame, so what has not been read yet is taken
    // off.
    return std::max<int64_t>(0, prepared - PendingBytes());
}

void TDCADecoder::SetRawPosition(int64_t bytes) {
    if (bytesPerSecond_ <= 0) return;
    // Nothing decoded before the seek may play after it.
    buffer_.SetUsed(0);
    parser_->DropBlocks();
    parser_->SetPosition(static_cast<float>(double(std::max<int64_t>(0, bytes)) / double(bytesPerSecond_)));
}

bool TDCADecoder::FillFromBlock() {
    // A block libdca fails on ends its frame; the next frame is tried.
    for (;;) {
        if (!parser_->HasBlock() && !parser_->PrepareNextFrame()) return false;
        if (const float* samples = parser_->ExtractBlock()) {
            const int32_t channels = parser_->Channels();
            const int32_t delivered = std::min(channels, DeliveredChannels(parser_->OutputFlags()));
            auto* out = reinterpret_cast<float*>(buffer_.Data());
            // Channels libdca does not deliver stay silent instead of repeating the previous
            // block.
            if (delivered < channels) std::memset(out, 0, static_cast<size_t>(buffer_.Size()));
            for (int32_t c = 0; c < delivered; ++c) {
                const float* in = samples + c * kDcaBlockSamples;
                // libdca's channels follow one another, the output interleaves them. With six
                // channels the front centre, c = 0, goes to slot 2 and its sample i lands at 2 + 6
                // * i.
                float* slot = out + reorderMap_[static_cast<size_t>(c)];
                for (int32_t i = 0; i < kDcaBlockSamples; ++i)
                    slot[i * channels] = in[i];
            }
            buffer_.SetUsed(buffer_.Size());
            return true;
        }
    }
}

int32_t TDCADecoder::Read(void* buffer, int32_t count) {
    auto* out = static_cast<uint8_t*>(buffer);
    int32_t done = 0;
    while (done < count) {
        // No further block ends the loop, so a result below count, down to 0, tells the caller
        // that decoding has stopped.
        if (buffer_.Used() == 0 && !FillFromBlock()) break;
        const int32_t n = std::min(buffer_.Used(), count - done);
        std::memcpy(out + done, buffer_.Data(), static_cast<size_t>(n));
        buffer_.Remove(n);
        done += n;
    }
    return done;
}

} // namespace dts
