// The FLAC encoder's hand-declared libFLAC interface against libFLAC's own headers: compiling
// this file is the test.

#include "shared/sound/JEB.Encoders.FLAC.Api.h"
#include "shared/sound/JEB.Encoders.FLAC.h"
#include "testing/AbiCheck.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>
#include <cstddef>

namespace {
namespace abi = zolv::testing::abi;

// libFLAC's append-comment function takes this struct by value, so size and alignment decide how
// the argument is passed. A difference would garble the call without any link error.
static_assert(sizeof(flacApi::TFLACCommentEntry) == sizeof(FLAC__StreamMetadata_VorbisComment_Entry));
static_assert(alignof(flacApi::TFLACCommentEntry) == alignof(FLAC__StreamMetadata_VorbisComment_Entry));
// Equal sizes alone would not notice two members that had moved or changed places, so both offsets
// are compared as well.
static_assert(offsetof(flacApi::TFLACCommentEntry, length) ==
              offsetof(FLAC__StreamMetadata_VorbisComment_Entry, length));
static_assert(offsetof(flacApi::TFLACCommentEntry, entry) ==
              offsetof(FLAC__StreamMetadata_VorbisComment_Entry, entry));
// The program fills the entry and the library reads it, so the member types are compared in that
// direction.
static_assert(
    abi::kCompatible<decltype(flacApi::TFLACCommentEntry::length),
                     decltype(FLAC__StreamMetadata_VorbisComment_Entry::length), abi::Flow::ToLibrary>);
static_assert(
    abi::kCompatible<decltype(flacApi::TFLACCommentEntry::entry),
                     decltype(FLAC__StreamMetadata_VorbisComment_Entry::entry), abi::Flow::ToLibrary>);

} // namespace

// An explicit specialization has to sit in a namespace that encloses the template's own, and must
// be seen before anything uses the template for this pair. That is why the unnamed namespace is
// closed here and reopened below, ahead of the function checks. The assertions above are what
// justify declaring the two structs equivalent.
template <>
inline constexpr bool
    zolv::testing::abi::kMapped<flacApi::TFLACCommentEntry, FLAC__StreamMetadata_VorbisComment_Entry> = true;

namespace {

// The type must be identical, not merely convertible: FLAC__bool is a plain int, and a C++ bool in
// its place would differ in size.
static_assert(std::is_same_v<flacApi::FLACBool, FLAC__bool>);

// These functions are called by libFLAC through pointers, with its own idea of the arguments and
// result, so the aliases must agree with its typedefs.
ZOLV_ABI_CHECK_CALLBACK(flacApi::TWriteCallback, FLAC__StreamEncoderWriteCallback);
ZOLV_ABI_CHECK_CALLBACK(flacApi::TSeekCallback, FLAC__StreamEncoderSeekCallback);
ZOLV_ABI_CHECK_CALLBACK(flacApi::TTellCallback, FLAC__StreamEncoderTellCallback);
ZOLV_ABI_CHECK_CALLBACK(flacApi::TMetadataCallback, FLAC__StreamEncoderMetadataCallback);
// The stream's callbacks are what init_stream is given.
ZOLV_ABI_CHECK_CALLBACK(decltype(&TJEBFLACEncoderStream::WriteCallback), FLAC__StreamEncoderWriteCallback);
// Taking the type from the function itself catches an edit to the stream's signature even when the
// alias above still matches. libFLAC uses seek and tell to go back and complete the stream header
// when encoding finishes.
ZOLV_ABI_CHECK_CALLBACK(decltype(&TJEBFLACEncoderStream::SeekCallback), FLAC__StreamEncoderSeekCallback);
ZOLV_ABI_CHECK_CALLBACK(decltype(&TJEBFLACEncoderStream::TellCallback), FLAC__StreamEncoderTellCallback);

// A new member of the function table is not covered until it gets its own line here, paired with
// the libFLAC function it stands for.
ZOLV_ABI_CHECK(flacApi::TFLACApi::encoder_new, FLAC__stream_encoder_new);
ZOLV_ABI_CHECK(flacApi::TFLACApi::encoder_delete, FLAC__stream_encoder_delete);
ZOLV_ABI_CHECK(flacApi::TFLACApi::set_verify, FLAC__stream_encoder_set_verify);
ZOLV_ABI_CHECK(flacApi::TFLACApi::set_channels, FLAC__stream_encoder_set_channels);
ZOLV_ABI_CHECK(flacApi::TFLACApi::set_bits_per_sample, FLAC__stream_encoder_set_bits_per_sample);
ZOLV_ABI_CHECK(flacApi::TFLACApi::set_sample_rate, FLAC__stream_encoder_set_sample_rate);
ZOLV_ABI_CHECK(flacApi::TFLACApi::set_compression_level, FLAC__stream_encoder_set_compression_level);
ZOLV_ABI_CHECK(flacApi::TFLACApi::metadata_new, FLAC__metadata_object_new);
ZOLV_ABI_CHECK(flacApi::TFLACApi::metadata_delete, FLAC__metadata_object_delete);
// This is the call that passes the comment entry, so it is where the struct checks and the mapping
// above matter.
ZOLV_ABI_CHECK(flacApi::TFLACApi::comment_append, FLAC__metadata_object_vorbiscomment_append_comment);
ZOLV_ABI_CHECK(flacApi::TFLACApi::picture_set_data, FLAC__metadata_object_picture_set_data);
ZOLV_ABI_CHECK(flacApi::TFLACApi::picture_set_mime_type, FLAC__metadata_object_picture_set_mime_type);
ZOLV_ABI_CHECK(flacApi::TFLACApi::set_metadata, FLAC__stream_encoder_set_metadata);
ZOLV_ABI_CHECK(flacApi::TFLACApi::init_stream, FLAC__stream_encoder_init_stream);
ZOLV_ABI_CHECK(flacApi::TFLACApi::process_interleaved, FLAC__stream_encoder_process_interleaved);
ZOLV_ABI_CHECK(flacApi::TFLACApi::finish, FLAC__stream_encoder_finish);

// The values cross the interface as plain numbers, so a wrong one would compile and fail at run
// time. A picture block, for instance, is type 6, the number metaflac prints in its listing.
static_assert(flacApi::FLACMetadataVorbisComment == FLAC__METADATA_TYPE_VORBIS_COMMENT);
static_assert(flacApi::FLACMetadataPicture == FLAC__METADATA_TYPE_PICTURE);
static_assert(flacApi::FLACInitOk == FLAC__STREAM_ENCODER_INIT_STATUS_OK);
static_assert(flacApi::FLACWriteOk == FLAC__STREAM_ENCODER_WRITE_STATUS_OK);
static_assert(flacApi::FLACWriteFatalError == FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR);
static_assert(flacApi::FLACSeekOk == FLAC__STREAM_ENCODER_SEEK_STATUS_OK);
static_assert(flacApi::FLACSeekError == FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR);
static_assert(flacApi::FLACTellOk == FLAC__STREAM_ENCODER_TELL_STATUS_OK);

} // namespace
