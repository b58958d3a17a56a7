#pragma once
// Frames of a DTS stream (raw, inside a WAV, or as IEC 61937 bursts in PCM) found and decoded by
// libdca, and the decoder that hands them out as interleaved 32-bit floats in WAVE channel order.
//
// Threading: one parser and decoder per stream, used by one thread at a time; no locks.

#include "plugins/inputdts/ZOLV.InputDTS.LibDCA.h"
#include "zolv/apiWrappers.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace dts {

// A byte buffer with valid bytes at the front. The allocation has zeroed slack behind the
// capacity, since libdca reads its bit stream in whole words past the bytes it needs.
class TDCABuffer {
public:
    explicit TDCABuffer(int32_t size);
    uint8_t* Data() { return data_.data(); }
    int32_t Size() const { return size_; }
    int32_t Used() const { return used_; }
    void SetUsed(int32_t used);
    // Drops count bytes from the front; a count at or beyond Used empties the buffer.
    void Remove(int32_t count);

private:
    std::vector<uint8_t> data_;
    int32_t size_;
    int32_t used_ = 0;
};

// Finds and decodes the frames of one stream.
class TDCAParser {
public:
    explicit TDCAParser(IZOLVStream* source);
    ~TDCAParser();
    TDCAParser(const TDCAParser&) = delete;
    TDCAParser& operator=(const TDCAParser&) = delete;

    // The first frame and the stream's layout; false when there is none in the scan window.
    bool Initialize();
    // Decodes the next frame; false at the end or when no frame is found or libdca rejects it.
    bool PrepareNextFrame();
    bool HasBlock() const { return blockIndex_ < blockCount_; }
    // The next block's samples (kDcaBlockSamples a channel, channel after channel); null when
    // libdca fails on it. outputFlags tells what libdca delivered.
    const float* ExtractBlock();
    // Drops what was decoded of the current frame (a seek must not play it).
    void DropBlocks() { blockIndex_ = blockCount_ = 0; }

    int32_t Bitrate() const { return bitrate_; }
    int32_t BlockCount() const { return blockCount_; }
    int32_t BlockIndex() const { return blockIndex_; }
    int32_t Channels() const { return channels_; }
    uint32_t ChannelsFlags() const { return channelsFlags_; }
    int32_t OutputFlags() const { return outputFlags_; }
    int64_t ContentOffset() const { return contentOffset_; }
    float Duration() const { return duration_; }
    int32_t SampleRate() const { return sampleRate_; }
    IZOLVStream* Source() const { return source_.Get(); }
    float Position() const;
    void SetPosition(float seconds);

private:
    struct TFrame {
        int32_t flags = 0, length = 0, sampleRate = 0, bitrate = 0;
    };
    bool FindFrame(TFrame& frame);
    // Whether the frame at stream position `at` (buffer offset `offset`) of `length` bytes is
    // followed by another frame's header, after the zero padding and preamble of an IEC 61937
    // burst, or by the end of the stream.
    bool NextHeaderFollows(int64_t at, int32_t offset, int32_t length);
    bool HeaderAt(uint8_t* bytes, int32_t count);

    int32_t bitrate_ = 0;
    int32_t blockCount_ = 0;
    int32_t blockIndex_ = 0;
    TDCABuffer buffer_;
    std::vector<uint8_t> lookahead_;
    int32_t channels_ = 0;
    uint32_t channelsFlags_ = 0;
    int32_t outputFlags_ = 0;
    int64_t contentOffset_ = 0;
    float duration_ = 0;
    TDCAState* handle_ = nullptr;
    int32_t sampleRate_ = 0;
    TZOLVPtr<IZOLVStream> source_;
};

// Decoded blocks as interleaved bytes.
class TDCADecoder {
public:
    explicit TDCADecoder(std::unique_ptr<TDCAParser> parser);

    int32_t Bitrate() const { return parser_->Bitrate() / 1000; }
    int32_t Channels() const { return parser_->Channels(); }
    float Duration() const { return parser_->Duration(); }
    int32_t SampleRate() const { return parser_->SampleRate(); }
    int64_t StreamSize() const;
    int64_t RawSize() const;
    // What has been handed out: the stream's place less the decoded bytes not yet read.
    int64_t RawPosition() const;
    void SetRawPosition(int64_t bytes);
    int32_t Read(void* buffer, int32_t count);
    TDCAParser& Parser() { return *parser_; }

private:
    bool FillFromBlock();
    int64_t PendingBytes() const;

    TDCABuffer buffer_;
    int64_t bytesPerSecond_;
    std::unique_ptr<TDCAParser> parser_;
    std::array<int32_t, 6> reorderMap_{};
};

} // namespace dts
