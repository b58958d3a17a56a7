#pragma once
// libFLAC's C interface as the FLAC encoder binds it at run time (the product reads no header of
// the library). tests/EncoderFLACAbiTest.cpp checks every declaration here against libFLAC's
// headers at compile time.

#include "platform/rtl/System.h"

#include <cstddef>
#include <cstdint>

namespace flacApi {

using FLACBool = int;

// A Vorbis comment entry, passed by value.
struct TFLACCommentEntry {
    std::uint32_t length;
    Byte* entry;
};

// The encoder's callbacks: (encoder, ..., client data) with the library's status as the result.
using TWriteCallback = int (*)(const void*, const Byte*, std::size_t, unsigned, unsigned, void*);
using TSeekCallback = int (*)(const void*, UInt64, void*);
using TTellCallback = int (*)(const void*, UInt64*, void*);
using TMetadataCallback = void (*)(const void*, const void*, void*);

// The encoder and metadata records are opaque.
struct TFLACApi {
    void* (*encoder_new)();
    void (*encoder_delete)(void*);
    FLACBool (*set_verify)(void*, FLACBool);
    FLACBool (*set_channels)(void*, unsigned);
    FLACBool (*set_bits_per_sample)(void*, unsigned);
    FLACBool (*set_sample_rate)(void*, unsigned);
    FLACBool (*set_compression_level)(void*, unsigned);
    void* (*metadata_new)(int);
    void (*metadata_delete)(void*);
    FLACBool (*comment_append)(void*, TFLACCommentEntry, FLACBool);
    FLACBool (*picture_set_data)(void*, Byte*, std::uint32_t, FLACBool);
    FLACBool (*picture_set_mime_type)(void*, char*, FLACBool); // optional
    FLACBool (*set_metadata)(void*, void**, unsigned);
    int (*init_stream)(void*, TWriteCallback, TSeekCallback, TTellCallback, TMetadataCallback, void*);
    FLACBool (*process_interleaved)(void*, const Integer*, unsigned);
    FLACBool (*finish)(void*);
};

// Metadata types.
constexpr int FLACMetadataVorbisComment = 4;
constexpr int FLACMetadataPicture = 6;

// Status values of init_stream and of the callbacks.
constexpr int FLACInitOk = 0;
constexpr int FLACWriteOk = 0;
constexpr int FLACWriteFatalError = 1;
constexpr int FLACSeekOk = 0;
constexpr int FLACSeekError = 1;
constexpr int FLACTellOk = 0;

} // namespace flacApi
