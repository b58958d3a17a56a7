#pragma once
// libogg's and libvorbis's C interface as the Vorbis encoder binds it at run time (the product
// reads no header of the libraries). tests/EncoderVorbisAbiTest.cpp checks every declaration
// here against their headers at compile time.

#include <cstddef>

namespace vorbisApi {

// libogg's page; the other records are opaque to us.
struct TOggPage {
    unsigned char* header;
    long header_len;
    unsigned char* body;
    long body_len;
};

struct TVorbisApi {
    int (*ogg_page_eos)(const TOggPage*);
    int (*ogg_stream_clear)(void*);
    int (*ogg_stream_flush)(void*, TOggPage*);
    int (*ogg_stream_init)(void*, int);
    int (*ogg_stream_packetin)(void*, void*);
    int (*ogg_stream_pageout)(void*, TOggPage*);
    int (*vorbis_analysis)(void*, void*);
    int (*vorbis_analysis_blockout)(void*, void*);
    float** (*vorbis_analysis_buffer)(void*, int);
    int (*vorbis_analysis_headerout)(void*, void*, void*, void*, void*);
    int (*vorbis_analysis_init)(void*, void*);
    int (*vorbis_analysis_wrote)(void*, int);
    int (*vorbis_block_clear)(void*);
    int (*vorbis_block_init)(void*, void*);
    void (*vorbis_comment_add)(void*, const char*);
    void (*vorbis_comment_clear)(void*);
    void (*vorbis_comment_init)(void*);
    int (*vorbis_bitrate_addblock)(void*);
    int (*vorbis_bitrate_flushpacket)(void*, void*);
    void (*vorbis_dsp_clear)(void*);
    int (*vorbis_encode_init_vbr)(void*, long, long, float);
    void (*vorbis_info_clear)(void*);
    void (*vorbis_info_init)(void*);
};

// Zero-filled room the encoder keeps for each opaque record: each is far smaller than its room.
constexpr std::size_t kRecordAlign = 16;
constexpr std::size_t kBlockRoom = 4096;  // vorbis_block
constexpr std::size_t kDspRoom = 4096;    // vorbis_dsp_state
constexpr std::size_t kInfoRoom = 1024;   // vorbis_info
constexpr std::size_t kPacketRoom = 256;  // ogg_packet
constexpr std::size_t kStreamRoom = 4096; // ogg_stream_state
constexpr std::size_t kCommentRoom = 256; // vorbis_comment

} // namespace vorbisApi
