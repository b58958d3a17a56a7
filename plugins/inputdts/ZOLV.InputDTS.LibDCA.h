#pragma once
// The calls of libdca the plug-in makes, linked at load time (libdca0): frame sync, frame and
// block decoding. Our own thin layer so that only this unit sees the library's header.

#include <cstdint>

namespace dts {

struct TDCAState;

// libdca's channel-mode bits.
inline constexpr int32_t kDcaMono = 0;
inline constexpr int32_t kDcaStereo = 2;
inline constexpr int32_t kDca3f2r = 9;
inline constexpr int32_t kDca4f2r = 10;
inline constexpr int32_t kDcaChannelMask = 0x3F;
inline constexpr int32_t kDcaLfe = 0x80;
inline constexpr int32_t kDcaAdjustLevel = 0x100;
// Samples a block holds per channel.
inline constexpr int32_t kDcaBlockSamples = 256;

TDCAState* dca_init(uint32_t accel);
void dca_free(TDCAState* state);
// The frame's size in bytes (0: no sync at buf); flags, sample rate and bit rate of its header.
int32_t dca_syncinfo(TDCAState* state, uint8_t* buf, int32_t& flags, int32_t& sampleRate, int32_t& bitRate);
// Decodes the frame's header and side data; flags in: the output wanted, out: what it gives.
// 0 on success.
int32_t dca_frame(TDCAState* state, uint8_t* buf, int32_t& flags, float level, float bias);
int32_t dca_blocks_num(TDCAState* state);
// 0 on success.
int32_t dca_block(TDCAState* state);
// The last block: kDcaBlockSamples samples a channel, channel after channel.
const float* dca_samples(TDCAState* state);

} // namespace dts
