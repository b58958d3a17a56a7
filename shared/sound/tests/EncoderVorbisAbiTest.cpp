// The Vorbis encoder's hand-declared libogg and libvorbis interface against the libraries' own
// headers: compiling this file is the test.

#include "shared/sound/JEB.Encoders.Vorbis.Api.h"
#include "testing/AbiCheck.h"

#include <cstddef>
#include <ogg/ogg.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>

namespace {
namespace abi = zolv::testing::abi;

// The library fills a page through a pointer, so our declaration has to match its layout byte for
// byte. Size and alignment cover a page we allocate ourselves, and the offsets cover reading the
// fields back.
static_assert(sizeof(vorbisApi::TOggPage) == sizeof(ogg_page));
static_assert(alignof(vorbisApi::TOggPage) == alignof(ogg_page));
static_assert(offsetof(vorbisApi::TOggPage, header) == offsetof(ogg_page, header));
static_assert(offsetof(vorbisApi::TOggPage, header_len) == offsetof(ogg_page, header_len));
static_assert(offsetof(vorbisApi::TOggPage, body) == offsetof(ogg_page, body));
static_assert(offsetof(vorbisApi::TOggPage, body_len) == offsetof(ogg_page, body_len));
// Offsets alone can miss a wrong type. Where long has 8 bytes, an int header_len would be followed
// by 4 bytes of padding, leaving the offsets and the size as they are; the type comparison still
// fails.
static_assert(std::is_same_v<decltype(vorbisApi::TOggPage::header), decltype(ogg_page::header)>);
static_assert(std::is_same_v<decltype(vorbisApi::TOggPage::header_len), decltype(ogg_page::header_len)>);
static_assert(std::is_same_v<decltype(vorbisApi::TOggPage::body), decltype(ogg_page::body)>);
static_assert(std::is_same_v<decltype(vorbisApi::TOggPage::body_len), decltype(ogg_page::body_len)>);

// The opaque records fit the room the encoder keeps for them.
template <class Record, std::size_t room>
constexpr bool kFits = sizeof(Record) <= room && alignof(Record) <= vorbisApi::kRecordAlign;
// The room is an upper limit, not an exact size. A library whose record has grown past it stops
// the build here, where otherwise its init function would write beyond the storage; a smaller
// record passes.
static_assert(kFits<vorbis_block, vorbisApi::kBlockRoom>);
static_assert(kFits<vorbis_dsp_state, vorbisApi::kDspRoom>);
static_assert(kFits<vorbis_info, vorbisApi::kInfoRoom>);
static_assert(kFits<ogg_packet, vorbisApi::kPacketRoom>);
static_assert(kFits<ogg_stream_state, vorbisApi::kStreamRoom>);
static_assert(kFits<vorbis_comment, vorbisApi::kCommentRoom>);

} // namespace

// Tells the checker that the two distinct page types are counterparts, so signatures taking a page
// pointer can match. A specialization has to stand in a namespace enclosing its template, hence
// the break in the unnamed namespace, and it has to come before the checks that rely on it.
template <> inline constexpr bool zolv::testing::abi::kMapped<vorbisApi::TOggPage, ogg_page> = true;

namespace {

// Pairs an entry of the function table with the library function of that name. An entry added to
// the table needs its own line here, or its signature goes unchecked.
ZOLV_ABI_CHECK(vorbisApi::TVorbisApi::ogg_page_eos, ogg_page_eos);
ZOLV_ABI_CHECK(vorbisApi::TVorbisApi::ogg_stream_clear, ogg_stream_clear);
ZOLV_ABI_CHECK(vorbisApi::TVorbisApi::ogg_stream_flush, ogg_stream_flush);
ZOLV_ABI_CHECK(vorbisApi::TVorbisApi::ogg_stream_init, ogg_stream_init);
ZOLV_ABI_CHECK(vorbisApi::TVorbisApi::ogg_stream_packetin, ogg_stream_packetin);
ZOLV_ABI_CHECK(vorbisApi::TVorbisApi::ogg_stream_pageout, ogg_stream_pageout);
ZOLV_ABI_CHECK(vorbisApi::TVorbisApi::vorbis_analysis, vorbis_analysis);
ZOLV_ABI_CHECK(vorbisApi::TVorbisApi::vorbis_analysis_blockout, vorbis_analysis_blockout);
ZOLV_ABI_CHECK(vorbisApi::TVorbisApi::vorbis_analysis_buffer, vorbis_analysis_buffer);
ZOLV_ABI_CHECK(vorbisApi::TVorbisApi::vorbis_analysis_headerout, vorbis_analysis_headerout);
ZOLV_ABI_CHECK(vorbisApi::TVorbisApi::vorbis_analysis_init, vorbis_analysis_init);
ZOLV_ABI_CHECK(vorbisApi::TVorbisApi::vorbis_analysis_wrote, vorbis_analysis_wrote);
ZOLV_ABI_CHECK(vorbisApi::TVorbisApi::vorbis_block_clear, vorbis_block_clear);
ZOLV_ABI_CHECK(vorbisApi::TVorbisApi::vorbis_block_init, vorbis_block_init);
ZOLV_ABI_CHECK(vorbisApi::TVorbisApi::vorbis_comment_add, vorbis_comment_add);
ZOLV_ABI_CHECK(vorbisApi::TVorbisApi::vorbis_comment_clear, vorbis_comment_clear);
ZOLV_ABI_CHECK(vorbisApi::TVorbisApi::vorbis_comment_init, vorbis_comment_init);
ZOLV_ABI_CHECK(vorbisApi::TVorbisApi::vorbis_bitrate_addblock, vorbis_bitrate_addblock);
ZOLV_ABI_CHECK(vorbisApi::TVorbisApi::vorbis_bitrate_flushpacket, vorbis_bitrate_flushpacket);
ZOLV_ABI_CHECK(vorbisApi::TVorbisApi::vorbis_dsp_clear, vorbis_dsp_clear);
// This one is declared in vorbisenc.h, not in codec.h, which is why that header is included too.
ZOLV_ABI_CHECK(vorbisApi::TVorbisApi::vorbis_encode_init_vbr, vorbis_encode_init_vbr);
ZOLV_ABI_CHECK(vorbisApi::TVorbisApi::vorbis_info_clear, vorbis_info_clear);
ZOLV_ABI_CHECK(vorbisApi::TVorbisApi::vorbis_info_init, vorbis_info_init);

} // namespace
