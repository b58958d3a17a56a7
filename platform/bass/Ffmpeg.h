/*
 * Reaches FFmpeg through four library objects, one each for avformat, avcodec, avutil and
 * swresample. Each accessor keeps its library in a function-local static, and the declarations
 * further down tie every function to the accessor of its library. Available() opens all four and
 * remembers the answer, so a caller can learn that FFmpeg is missing before it needs a call. The
 * included headers supply the types, constants and major versions, so the code must be rebuilt to
 * move to another FFmpeg major.
 */
#pragma once
// FFmpeg for the decoding library, its WMA add-on and the TAK decoder library, opened at the first
// stream, encoder or decoder instead of when the program (or the add-on) loads: it brings over a
// hundred libraries with it, and a player starts, and shows its window, without. Every function they call is
// declared here with FFmpeg's own types and called as ffmpeg::name.

#include "platform/rtl/LateLibrary.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace ffmpeg {

// Joins string literals into a file name such as libavformat.so.N, where N is the major version of
// the headers. Asking for that exact major matters because FFmpeg may change struct layouts
// between majors, and this code uses the layouts it was compiled with.
#define ZOLV_FFMPEG_SONAME(lib, major) "lib" lib ".so." AV_STRINGIFY(major)

// The static is built on the first call, which C++ makes thread-safe, so start-up order between
// source files doesn't matter. Being inline, the function gives the source files linked together
// one shared object.
inline rtl::LateLibrary& Format() {
    static rtl::LateLibrary library{ZOLV_FFMPEG_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR)};
    return library;
}
inline rtl::LateLibrary& Codec() {
    static rtl::LateLibrary library{ZOLV_FFMPEG_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR)};
    return library;
}
inline rtl::LateLibrary& Util() {
    static rtl::LateLibrary library{ZOLV_FFMPEG_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR)};
    return library;
}
inline rtl::LateLibrary& Resample() {
    static rtl::LateLibrary library{ZOLV_FFMPEG_SONAME("swresample", LIBSWRESAMPLE_VERSION_MAJOR)};
    return library;
}

#undef ZOLV_FFMPEG_SONAME

// Whether all four libraries open (the first call opens them, and quiets FFmpeg's log).
bool Available();

// The first argument is the accessor of the library that exports the function, so a new entry
// belongs in the group of the library whose header declares it. This group serves both reading, as
// with av_read_frame, and writing, as with avformat_write_header.
ZOLV_LATE_FUNCTION(Format(), av_find_best_stream)
ZOLV_LATE_FUNCTION(Format(), av_find_input_format)
ZOLV_LATE_FUNCTION(Format(), av_probe_input_buffer2)
ZOLV_LATE_FUNCTION(Format(), av_read_frame)
ZOLV_LATE_FUNCTION(Format(), av_seek_frame)
ZOLV_LATE_FUNCTION(Format(), avformat_alloc_context)
ZOLV_LATE_FUNCTION(Format(), avformat_close_input)
ZOLV_LATE_FUNCTION(Format(), avformat_find_stream_info)
ZOLV_LATE_FUNCTION(Format(), avformat_open_input)
ZOLV_LATE_FUNCTION(Format(), avio_alloc_context)
ZOLV_LATE_FUNCTION(Format(), avio_context_free)
ZOLV_LATE_FUNCTION(Format(), avio_feof)
ZOLV_LATE_FUNCTION(Format(), avio_seek)
ZOLV_LATE_FUNCTION(Format(), av_interleaved_write_frame)
ZOLV_LATE_FUNCTION(Format(), av_write_trailer)
ZOLV_LATE_FUNCTION(Format(), avformat_alloc_output_context2)
ZOLV_LATE_FUNCTION(Format(), avformat_free_context)
ZOLV_LATE_FUNCTION(Format(), avformat_new_stream)
ZOLV_LATE_FUNCTION(Format(), avformat_write_header)
ZOLV_LATE_FUNCTION(Format(), avio_closep)
ZOLV_LATE_FUNCTION(Format(), avio_flush)
ZOLV_LATE_FUNCTION(Format(), avio_open)

ZOLV_LATE_FUNCTION(Codec(), av_packet_alloc)
ZOLV_LATE_FUNCTION(Codec(), av_packet_free)
ZOLV_LATE_FUNCTION(Codec(), av_packet_unref)
ZOLV_LATE_FUNCTION(Codec(), avcodec_alloc_context3)
ZOLV_LATE_FUNCTION(Codec(), avcodec_find_decoder)
ZOLV_LATE_FUNCTION(Codec(), avcodec_flush_buffers)
ZOLV_LATE_FUNCTION(Codec(), avcodec_free_context)
ZOLV_LATE_FUNCTION(Codec(), avcodec_get_name)
ZOLV_LATE_FUNCTION(Codec(), avcodec_open2)
ZOLV_LATE_FUNCTION(Codec(), avcodec_parameters_to_context)
ZOLV_LATE_FUNCTION(Codec(), avcodec_receive_frame)
ZOLV_LATE_FUNCTION(Codec(), avcodec_send_packet)
ZOLV_LATE_FUNCTION(Codec(), av_packet_rescale_ts)
ZOLV_LATE_FUNCTION(Codec(), avcodec_find_encoder)
ZOLV_LATE_FUNCTION(Codec(), avcodec_parameters_from_context)
ZOLV_LATE_FUNCTION(Codec(), avcodec_receive_packet)
ZOLV_LATE_FUNCTION(Codec(), avcodec_send_frame)

ZOLV_LATE_FUNCTION(Util(), av_dict_count)
ZOLV_LATE_FUNCTION(Util(), av_dict_get)
ZOLV_LATE_FUNCTION(Util(), av_frame_alloc)
ZOLV_LATE_FUNCTION(Util(), av_frame_free)
ZOLV_LATE_FUNCTION(Util(), av_frame_unref)
ZOLV_LATE_FUNCTION(Util(), av_free)
ZOLV_LATE_FUNCTION(Util(), av_freep)
ZOLV_LATE_FUNCTION(Util(), av_get_bytes_per_sample)
ZOLV_LATE_FUNCTION(Util(), av_log_set_level)
ZOLV_LATE_FUNCTION(Util(), av_malloc)
ZOLV_LATE_FUNCTION(Util(), av_rescale)
ZOLV_LATE_FUNCTION(Util(), av_rescale_q)
ZOLV_LATE_FUNCTION(Util(), av_channel_layout_copy)
ZOLV_LATE_FUNCTION(Util(), av_channel_layout_default)
ZOLV_LATE_FUNCTION(Util(), av_dict_set)
ZOLV_LATE_FUNCTION(Util(), av_frame_get_buffer)
ZOLV_LATE_FUNCTION(Util(), av_frame_make_writable)

ZOLV_LATE_FUNCTION(Resample(), swr_alloc_set_opts2)
ZOLV_LATE_FUNCTION(Resample(), swr_convert)
ZOLV_LATE_FUNCTION(Resample(), swr_free)
ZOLV_LATE_FUNCTION(Resample(), swr_init)

inline bool Available() {
    // The lambda runs once and its result is kept, failure included: a library installed later
    // isn't noticed until the program restarts. Threads arriving during the first call wait for it
    // to finish.
    static const bool available = [] {
        // Stops at the first library that fails to open, leaving the later ones untried and the
        // log level untouched.
        if (!Format().Open() || !Codec().Open() || !Util().Open() || !Resample().Open()) return false;
        // Has to follow the checks because the function lives in avutil. It must also be declared
        // above this body: otherwise the plain name would find FFmpeg's own global declaration and
        // need linking against the library. The level applies to the whole process, not just to
        // one stream.
        av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    return available;
}

} // namespace ffmpeg
