// The lame_enc calls over libmp3lame.
#include "platform/lame/lame_enc.h"

#include <lame/lame.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace {

// What one handle stands for. The channel count turns sample totals into frames, and infoTag
// remembers whether a frame was reserved for beWriteInfoTag to fill.
struct Stream {
    lame_global_flags* flags = nullptr;
    int channels = 2;
    bool infoTag = false;
};

// Guards the set alone. Encoding runs outside the lock, so calls on one stream must not overlap
// each other or its close.
std::mutex g_lock;
std::set<Stream*> g_streams;

// The handle is the Stream's address as an integer. It is looked up in the set before anything is
// read through it, so zero or a closed handle gives null.
Stream* Find(HBE_STREAM h) {
    std::lock_guard guard(g_lock);
    auto* s = reinterpret_cast<Stream*>(h);
    return g_streams.count(s) ? s : nullptr;
}

// Leaves the set first, so no new lookup can find the stream while it is being freed.
void Drop(Stream* s) {
    {
        std::lock_guard guard(g_lock);
        g_streams.erase(s);
    }
    lame_close(s->flags);
    delete s;
}

// Samples per channel in one MPEG-1 Layer III frame.
constexpr std::uint32_t kFramesPerChunk = 1152;

// LAME's documented bound of 1.25 bytes per frame of input plus 7200. One chunk gives 1152 + 288 +
// 7200 = 8640.
std::uint32_t WorstCase(std::uint32_t frames) {
    return frames + frames / 4 + 7200;
}

} // namespace

extern "C" {

// Checks the record, sets up an encoder and hands out its handle. A stereo stream reports 2304
// samples and 8640 bytes per chunk, a mono one 1152 samples and the same bytes.
__attribute__((visibility("default"))) BE_ERR beInitStream(const BE_CONFIG_LHV1* config,
                                                           std::uint32_t* samples, std::uint32_t* bufferSize,
                                                           HBE_STREAM* stream) {
    if (!config || !samples || !bufferSize || !stream) return BE_ERR_INVALID_FORMAT_PARAMETERS;
    // The named fields end at byte 94 and the reserved tail is not read, so a shorter record is
    // accepted down to that size.
    if (config->dwConfig != BE_CONFIG_LAME || config->dwStructSize < 94) return BE_ERR_INVALID_FORMAT;
    auto s = std::make_unique<Stream>();
    s->flags = lame_init();
    if (!s->flags) return BE_ERR_NO_MORE_HANDLES;
    lame_global_flags* f = s->flags;
    s->channels = config->nMode == BE_MP3_MODE_MONO ? 1 : 2;
    lame_set_num_channels(f, s->channels);
    lame_set_in_samplerate(f, int(config->dwSampleRate));
    if (config->dwReSampleRate) lame_set_out_samplerate(f, int(config->dwReSampleRate));
    switch (config->nMode) {
    case BE_MP3_MODE_STEREO:
        lame_set_mode(f, STEREO);
        break;
    case BE_MP3_MODE_JSTEREO:
        lame_set_mode(f, JOINT_STEREO);
        break;
    case BE_MP3_MODE_DUALCHANNEL:
        lame_set_mode(f, DUAL_CHANNEL);
        break;
    // Takes mono and also every unknown mode code.
    default:
        lame_set_mode(f, MONO);
        break;
    }
    // VBR wins over ABR, and ABR over a constant rate. The ABR field is in bits per second, so
    // 128000 becomes 128 kbps, while dwBitrate is already in kbps and falls back to 128 when zero.
    if (config->bEnableVBR) {
        lame_set_VBR(f, vbr_default);
        lame_set_VBR_q(f, std::clamp(config->nVBRQuality, 0, 9));
    } else if (config->dwVbrAbr_bps) {
        lame_set_VBR(f, vbr_abr);
        lame_set_VBR_mean_bitrate_kbps(f, int(config->dwVbrAbr_bps / 1000));
    } else {
        lame_set_VBR(f, vbr_off);
        lame_set_brate(f, int(config->dwBitrate ? config->dwBitrate : 128));
    }
    lame_set_error_protection(f, config->bCRC ? 1 : 0);
    lame_set_copyright(f, config->bCopyright ? 1 : 0);
    lame_set_original(f, config->bOriginal ? 1 : 0);
    s->infoTag = config->bWriteVBRHeader != 0;
    // Set in both cases because LAME writes the tag frame by default.
    lame_set_bWriteVbrTag(f, s->infoTag ? 1 : 0);
    // The caller writes its own ID3 tags.
    id3tag_init(f);
    // Settings take effect here, so all of them must come before. On failure the encoder is closed
    // by hand, since the unique_ptr frees just the Stream.
    if (lame_init_params(f) < 0) {
        lame_close(f);
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    }
    *samples = kFramesPerChunk * std::uint32_t(s->channels);
    *bufferSize = WorstCase(kFramesPerChunk);
    std::lock_guard guard(g_lock);
    // Registered last, when the stream is ready for use. After the release the handle owns it
    // until Drop.
    g_streams.insert(s.get());
    *stream = reinterpret_cast<HBE_STREAM>(s.release());
    return BE_ERR_SUCCESSFUL;
}

__attribute__((visibility("default"))) BE_ERR beEncodeChunk(HBE_STREAM stream, std::uint32_t samples,
                                                            const std::int16_t* input, std::uint8_t* output,
                                                            std::uint32_t* outputBytes) {
    Stream* s = Find(stream);
    if (!s) return BE_ERR_INVALID_HANDLE;
    if (!output || !outputBytes || (samples && !input)) return BE_ERR_INVALID_FORMAT_PARAMETERS;
    // The count covers all channels: 2304 stereo samples are 1152 frames.
    const std::uint32_t frames = samples / std::uint32_t(s->channels);
    if (frames > 2 * kFramesPerChunk) return BE_ERR_BUFFER_TOO_SMALL;
    // Two chunks' worth, 17280 bytes. The caller's buffer must really be that large, as its size
    // is not passed in.
    const int capacity = int(2 * WorstCase(kFramesPerChunk));
    int n;
    // The planar call wants a left and a right pointer, so mono passes the same one twice.
    if (s->channels == 1)
        n = lame_encode_buffer(s->flags, input, input, int(frames), output, capacity);
    else
        n = lame_encode_buffer_interleaved(s->flags, const_cast<short*>(input), int(frames), output,
                                           capacity);
    // Zero is a normal result, as LAME holds input back until a frame is complete.
    if (n < 0) return BE_ERR_BUFFER_TOO_SMALL;
    *outputBytes = std::uint32_t(n);
    return BE_ERR_SUCCESSFUL;
}

// Drains the encoder but leaves the stream open, so beCloseStream or beWriteInfoTag must still
// follow.
__attribute__((visibility("default"))) BE_ERR beDeinitStream(HBE_STREAM stream, std::uint8_t* output,
                                                             std::uint32_t* outputBytes) {
    Stream* s = Find(stream);
    if (!s) return BE_ERR_INVALID_HANDLE;
    if (!output || !outputBytes) return BE_ERR_INVALID_FORMAT_PARAMETERS;
    const int n = lame_encode_flush(s->flags, output, int(*outputBytes));
    if (n < 0) return BE_ERR_BUFFER_TOO_SMALL;
    *outputBytes = std::uint32_t(n);
    return BE_ERR_SUCCESSFUL;
}

// Frees without flushing, so audio still held by the encoder is lost unless beDeinitStream ran
// first.
__attribute__((visibility("default"))) BE_ERR beCloseStream(HBE_STREAM stream) {
    Stream* s = Find(stream);
    if (!s) return BE_ERR_INVALID_HANDLE;
    Drop(s);
    return BE_ERR_SUCCESSFUL;
}

__attribute__((visibility("default"))) void beVersion(BE_VERSION* version) {
    if (!version) return;
    std::memset(version, 0, sizeof(*version));
    version->byDLLMajorVersion = 1;
    version->byDLLMinorVersion = 32;
    // "3.100": the engine's version text.
    unsigned major = 0, minor = 0;
    // "3.100" gives 3 and 100. The zeros set above remain if the text does not parse.
    std::sscanf(get_lame_version(), "%u.%u", &major, &minor);
    version->byMajorVersion = std::uint8_t(major);
    version->byMinorVersion = std::uint8_t(minor);
    version->byDay = 1;
    version->byMonth = 1;
    version->wYear = 2017;
    std::snprintf(version->zHomepage, sizeof(version->zHomepage), "%s", get_lame_url());
}

// Run this after the flush, when the encoder's totals are final. Any valid handle is closed here
// whatever the result, so a later beCloseStream on it reports an invalid handle.
__attribute__((visibility("default"))) BE_ERR beWriteInfoTag(HBE_STREAM stream, const char* fileName) {
    Stream* s = Find(stream);
    if (!s) return BE_ERR_INVALID_HANDLE;
    BE_ERR result = BE_ERR_SUCCESSFUL;
    if (s->infoTag && fileName) {
        std::vector<unsigned char> frame(16384);
        const std::size_t size = lame_get_lametag_frame(s->flags, frame.data(), frame.size());
        // LAME returns 0 when it has no tag, or the needed size when the buffer is too small, so
        // both are ruled out. "r+b" updates the existing file without truncating it.
        FILE* file = size > 0 && size <= frame.size() ? std::fopen(fileName, "r+b") : nullptr;
        if (!file) {
            result = BE_ERR_INVALID_FORMAT_PARAMETERS;
        } else {
            // The reserved frame is the first one after an ID3v2 tag.
            unsigned char header[10] = {};
            long offset = 0;
            if (std::fread(header, 1, 10, file) == 10 && std::memcmp(header, "ID3", 3) == 0 &&
                !((header[6] | header[7] | header[8] | header[9]) & 0x80)) {
                // The size is four 7-bit bytes and leaves out the 10-byte header: 00 00 02 01
                // means 257, so audio starts at 267.
                offset = 10 + ((long(header[6]) << 21) | (long(header[7]) << 14) | (long(header[8]) << 7) |
                               long(header[9]));
                // This flag announces a 10-byte footer that the size does not count either.
                if (header[5] & 0x10) offset += 10;
            }
            unsigned char sync[2] = {};
            // Overwrites only where an MPEG frame begins, with its 11 sync bits set as in FF FB.
            // The second seek returns to the frame's start and is also required between reading
            // and writing the same stream.
            if (std::fseek(file, offset, SEEK_SET) != 0 || std::fread(sync, 1, 2, file) != 2 ||
                sync[0] != 0xFF || (sync[1] & 0xE0) != 0xE0 || std::fseek(file, offset, SEEK_SET) != 0 ||
                std::fwrite(frame.data(), 1, size, file) != size)
                result = BE_ERR_INVALID_FORMAT;
            // Buffered bytes may reach the disk only at the close, so a failed close counts as a
            // failed write.
            if (std::fclose(file) != 0) result = BE_ERR_INVALID_FORMAT;
        }
    }
    Drop(s);
    return result;
}

} // extern "C"
