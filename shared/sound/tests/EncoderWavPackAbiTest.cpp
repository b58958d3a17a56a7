// The WavPack encoder's hand-declared libwavpack interface against the library's own header:
// compiling this file is the test.

#include "shared/sound/JEB.Encoders.WavPack.Api.h"
#include "testing/AbiCheck.h"

#include <cstddef>
#include <wavpack/wavpack.h>

namespace {
namespace abi = zolv::testing::abi;

// Here the call goes the other way: the library calls our function through this pointer. A
// mismatch would garble the arguments we receive, so it has a check of its own.
ZOLV_ABI_CHECK_CALLBACK(wavpackApi::TBlockOutput, WavpackBlockOutput);

// A new entry in the function table needs a line here as well; nothing else in these checks would
// notice it.
ZOLV_ABI_CHECK(wavpackApi::TWavPackApi::WavpackGetErrorMessage, WavpackGetErrorMessage);
ZOLV_ABI_CHECK(wavpackApi::TWavPackApi::WavpackOpenFileOutput, WavpackOpenFileOutput);
ZOLV_ABI_CHECK(wavpackApi::TWavPackApi::WavpackSetConfiguration, WavpackSetConfiguration);
ZOLV_ABI_CHECK(wavpackApi::TWavPackApi::WavpackPackInit, WavpackPackInit);
ZOLV_ABI_CHECK(wavpackApi::TWavPackApi::WavpackPackSamples, WavpackPackSamples);
ZOLV_ABI_CHECK(wavpackApi::TWavPackApi::WavpackFlushSamples, WavpackFlushSamples);
ZOLV_ABI_CHECK(wavpackApi::TWavPackApi::WavpackStoreMD5Sum, WavpackStoreMD5Sum);
ZOLV_ABI_CHECK(wavpackApi::TWavPackApi::WavpackUpdateNumSamples, WavpackUpdateNumSamples);
ZOLV_ABI_CHECK(wavpackApi::TWavPackApi::WavpackCloseFile, WavpackCloseFile);
ZOLV_ABI_CHECK(wavpackApi::TWavPackApi::WavpackAppendTagItem, WavpackAppendTagItem);
ZOLV_ABI_CHECK(wavpackApi::TWavPackApi::WavpackWriteTag, WavpackWriteTag);

// The configuration record: room, alignment, and each field we set at its offset and type.
static_assert(sizeof(WavpackConfig) <= wavpackApi::kConfigSize);
// Both are upper limits. The library's record may be smaller or less strictly aligned than our
// storage, but not larger or stricter.
static_assert(alignof(WavpackConfig) <= wavpackApi::kConfigAlign);
// One field type of ours stands for several integer fields of the record. We store values for the
// library to read, so compatibility is asked for in that direction.
template <class Field>
constexpr bool kFieldOf = abi::kCompatible<wavpackApi::TConfigField, Field, abi::Flow::ToLibrary>;
// The bitrate is a floating-point field, so it is held to its own exact type and not to the shared
// integer one.
static_assert(offsetof(WavpackConfig, bitrate) == wavpackApi::kBitrate);
static_assert(std::is_same_v<decltype(WavpackConfig::bitrate), wavpackApi::TConfigBitrate>);
static_assert(offsetof(WavpackConfig, bits_per_sample) == wavpackApi::kBitsPerSample);
static_assert(kFieldOf<decltype(WavpackConfig::bits_per_sample)>);
static_assert(offsetof(WavpackConfig, bytes_per_sample) == wavpackApi::kBytesPerSample);
static_assert(kFieldOf<decltype(WavpackConfig::bytes_per_sample)>);
static_assert(offsetof(WavpackConfig, flags) == wavpackApi::kFlags);
static_assert(kFieldOf<decltype(WavpackConfig::flags)>);
static_assert(offsetof(WavpackConfig, num_channels) == wavpackApi::kChannels);
static_assert(kFieldOf<decltype(WavpackConfig::num_channels)>);
static_assert(offsetof(WavpackConfig, sample_rate) == wavpackApi::kSampleRate);
static_assert(kFieldOf<decltype(WavpackConfig::sample_rate)>);
static_assert(offsetof(WavpackConfig, channel_mask) == wavpackApi::kChannelMask);
static_assert(kFieldOf<decltype(WavpackConfig::channel_mask)>);

// The flags are macros in the header and have no type to compare, so their values are checked.
static_assert(wavpackApi::kFastFlag == CONFIG_FAST_FLAG);
static_assert(wavpackApi::kHighFlag == CONFIG_HIGH_FLAG);
static_assert(wavpackApi::kVeryHighFlag == CONFIG_VERY_HIGH_FLAG);
// One constant of ours sets two bits: hybrid mode, and the bitrate being read as kilobits per
// second instead of bits per sample.
static_assert(wavpackApi::kHybridKbps == (CONFIG_HYBRID_FLAG | CONFIG_BITRATE_KBPS));
static_assert(wavpackApi::kCreateWvc == CONFIG_CREATE_WVC);
static_assert(wavpackApi::kMD5Flag == CONFIG_MD5_CHECKSUM);

} // namespace
