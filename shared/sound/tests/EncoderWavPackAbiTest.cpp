// The WavPack encoder's hand-declared libwavpack interface against the library's own header:
// compiling this file is the test.

#include "shared/sound/JEB.Encoders.WavPack.Api.h"
#include "testing/AbiCheck.h"

#include <cstddef>
#include <wavpack/wavpack.h>

namespace {

using namespace wavpackApi;
namespace abi = zolv::testing::abi;

ZOLV_ABI_CHECK_CALLBACK(TBlockOutput, WavpackBlockOutput);

ZOLV_ABI_CHECK(TWavPackApi::WavpackGetErrorMessage, WavpackGetErrorMessage);
ZOLV_ABI_CHECK(TWavPackApi::WavpackOpenFileOutput, WavpackOpenFileOutput);
ZOLV_ABI_CHECK(TWavPackApi::WavpackSetConfiguration, WavpackSetConfiguration);
ZOLV_ABI_CHECK(TWavPackApi::WavpackPackInit, WavpackPackInit);
ZOLV_ABI_CHECK(TWavPackApi::WavpackPackSamples, WavpackPackSamples);
ZOLV_ABI_CHECK(TWavPackApi::WavpackFlushSamples, WavpackFlushSamples);
ZOLV_ABI_CHECK(TWavPackApi::WavpackStoreMD5Sum, WavpackStoreMD5Sum);
ZOLV_ABI_CHECK(TWavPackApi::WavpackUpdateNumSamples, WavpackUpdateNumSamples);
ZOLV_ABI_CHECK(TWavPackApi::WavpackCloseFile, WavpackCloseFile);
ZOLV_ABI_CHECK(TWavPackApi::WavpackAppendTagItem, WavpackAppendTagItem);
ZOLV_ABI_CHECK(TWavPackApi::WavpackWriteTag, WavpackWriteTag);

// The configuration record: room, alignment, and each field we set at its offset and type.
static_assert(sizeof(WavpackConfig) <= kConfigSize);
static_assert(alignof(WavpackConfig) <= kConfigAlign);
template <class Field> constexpr bool kFieldOf = abi::kCompatible<TConfigField, Field, abi::Flow::ToLibrary>;
static_assert(offsetof(WavpackConfig, bitrate) == kBitrate);
static_assert(std::is_same_v<decltype(WavpackConfig::bitrate), TConfigBitrate>);
static_assert(offsetof(WavpackConfig, bits_per_sample) == kBitsPerSample);
static_assert(kFieldOf<decltype(WavpackConfig::bits_per_sample)>);
static_assert(offsetof(WavpackConfig, bytes_per_sample) == kBytesPerSample);
static_assert(kFieldOf<decltype(WavpackConfig::bytes_per_sample)>);
static_assert(offsetof(WavpackConfig, flags) == kFlags);
static_assert(kFieldOf<decltype(WavpackConfig::flags)>);
static_assert(offsetof(WavpackConfig, num_channels) == kChannels);
static_assert(kFieldOf<decltype(WavpackConfig::num_channels)>);
static_assert(offsetof(WavpackConfig, sample_rate) == kSampleRate);
static_assert(kFieldOf<decltype(WavpackConfig::sample_rate)>);
static_assert(offsetof(WavpackConfig, channel_mask) == kChannelMask);
static_assert(kFieldOf<decltype(WavpackConfig::channel_mask)>);

static_assert(kFastFlag == CONFIG_FAST_FLAG);
static_assert(kHighFlag == CONFIG_HIGH_FLAG);
static_assert(kVeryHighFlag == CONFIG_VERY_HIGH_FLAG);
static_assert(kHybridKbps == (CONFIG_HYBRID_FLAG | CONFIG_BITRATE_KBPS));
static_assert(kCreateWvc == CONFIG_CREATE_WVC);
static_assert(kMD5Flag == CONFIG_MD5_CHECKSUM);

} // namespace
