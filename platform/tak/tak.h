#pragma once
// TAK decoder library (Plugins/tak_decoder/tak_decoder.so): seekable decoding of TAK files read
// through the caller's stream callbacks. Audio comes out interleaved at the stream's own depth:
// 8-bit unsigned, 16-bit or 24-bit (3 bytes) signed little-endian, as in a WAVE file.
//
// A frame is one sample of every channel; positions and counts are in frames. The file itself
// is cut into units (TAK frames) of `UnitFrames` frames, each decodable on its own.
//
// One decoder serves one thread at a time; separate decoders may run on separate threads.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TAK_EXPORT __attribute__((visibility("default")))

typedef int32_t TakBool; // 0 false, anything else true
typedef int32_t TakResult;

enum {
    TAK_RES_OK = 0,
    TAK_RES_INVALID_PARAMETER = 1, // a null handle or pointer, a negative count
    TAK_RES_NOT_TAK = 2,           // no "tBaK" signature
    TAK_RES_DAMAGED = 3,           // the header or the first units cannot be decoded
    TAK_RES_UNSUPPORTED = 4,       // a TAK stream of a kind this library does not decode
    TAK_RES_READ_ERROR = 5,        // the stream's Read failed or the header ended early
    TAK_RES_NOT_SEEKABLE = 6,      // a backward seek on a stream whose CanSeek is false
    TAK_RES_SEEK_ERROR = 7,        // the stream's Seek failed
    TAK_RES_OUT_OF_RANGE = 8,      // a seek beyond the end
    TAK_RES_NO_MEMORY = 9,
    TAK_RES_BUFFER_TOO_SMALL = 10, // tak_SSD_GetErrorString: the text was cut
};

// The caller's stream. Seek positions count from the start of the TAK file. A decoder only
// reads: Write, Flush and Truncate are never called and may be null.
typedef struct TakStreamIo {
    TakBool (*CanRead)(void* user);
    TakBool (*CanWrite)(void* user);
    TakBool (*CanSeek)(void* user);
    TakBool (*Read)(void* user, void* buffer, int32_t count, int32_t* read); // *read 0 at the end
    TakBool (*Write)(void* user, const void* buffer, int32_t count);
    TakBool (*Seek)(void* user, int64_t position);
    TakBool (*Flush)(void* user);
    TakBool (*Truncate)(void* user);
    TakBool (*GetLength)(void* user, int64_t* length);
} TakStreamIo;

// Processor features the decoder may use. FFmpeg picks its own code for the machine, so they
// change nothing here; they are accepted for callers that pass them.
enum { TAK_CPU_ASM = 1, TAK_CPU_MMX = 2, TAK_CPU_SSE = 4, TAK_CPU_ANY = 7 };

typedef struct TakDecoderOptions {
    int32_t Cpu;   // TAK_CPU_*
    int32_t Flags; // none defined: 0
} TakDecoderOptions;

// Frames [position, position + frames) could not be decoded and come out as silence.
typedef void (*TakDamageCallback)(void* user, int64_t position, int64_t frames);

typedef struct TakStreamInfo {
    int32_t Codec;        // 2 mono/stereo, 3 multichannel
    int32_t SampleRate;   // Hz
    int32_t SampleBits;   // 8, 16 or 24
    int32_t ChannelCount; // 1 to 6
    int32_t FrameBytes;   // ChannelCount x SampleBits / 8
    int32_t UnitFrames;   // frames in each unit of the file but the last
    int64_t SampleCount;  // frames of the whole stream; 0 when the encoder did not know
} TakStreamInfo;

typedef struct TakDecoder TakDecoder;

// Opens the TAK file the stream holds (read from its start). Options and the damage callback
// may be null. Returns null when the file cannot be decoded.
TAK_EXPORT TakDecoder* tak_SSD_Create_FromStream(const TakStreamIo* io, void* user,
                                                 const TakDecoderOptions* options, TakDamageCallback damage,
                                                 void* damageUser);
TAK_EXPORT void tak_SSD_Destroy(TakDecoder* decoder);

// False after a failure of the stream (until a seek succeeds) and for a null handle.
TAK_EXPORT TakBool tak_SSD_Valid(TakDecoder* decoder);
TAK_EXPORT TakResult tak_SSD_GetStreamInfo(TakDecoder* decoder, TakStreamInfo* info);

// Reads up to `frames` frames into `samples` (frames x FrameBytes bytes); fewer only at the
// end. Damaged units come out as silence and are reported to the damage callback.
TAK_EXPORT TakResult tak_SSD_ReadAudio(TakDecoder* decoder, void* samples, int32_t frames, int32_t* read);
// Exact: the next read starts at `frame` (0 to SampleCount).
TAK_EXPORT TakResult tak_SSD_Seek(TakDecoder* decoder, int64_t frame);
// The frame the next read starts at; -1 for a null handle.
TAK_EXPORT int64_t tak_SSD_GetReadPos(TakDecoder* decoder);

// The English text of a result, NUL-terminated in `text` (`size` bytes).
TAK_EXPORT TakResult tak_SSD_GetErrorString(TakResult error, char* text, int32_t size);
// Version as 0xMMmmpp (major, minor, patch).
TAK_EXPORT TakResult tak_GetLibraryVersion(int32_t* version);

#ifdef __cplusplus
}
#endif
