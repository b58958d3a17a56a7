/* Audio decoders: the decoders service and one decoder of raw PCM bytes. */
#ifndef ZOLV_API_DECODERS_H
#define ZOLV_API_DECODERS_H

#include "apiFileManager.h"

ZOLV_FORWARD(IZOLVAudioDecoder)

/* Sample formats of GetStreamInfo. */
#define ZOLV_SAMPLE_FORMAT_8BIT 1
#define ZOLV_SAMPLE_FORMAT_16BIT 2
#define ZOLV_SAMPLE_FORMAT_24BIT 3
#define ZOLV_SAMPLE_FORMAT_32BIT 4
#define ZOLV_SAMPLE_FORMAT_FLOAT 5

/* Sizes and positions count bytes of PCM data. */
#define ZOLV_METHODS_IZOLVAudioDecoder(M, S)                                                                 \
    M(S, ZOLV_BOOL, GetFileInfo, (S * This, IZOLVFileInfo * Info))                                           \
    M(S, ZOLV_BOOL, GetStreamInfo,                                                                           \
      (S * This, int32_t * SampleRate, int32_t * Channels, int32_t * SampleFormat))                          \
    M(S, ZOLV_BOOL, IsSeekable, (S * This))                                                                  \
    M(S, ZOLV_BOOL, IsRealTimeStream, (S * This))                                                            \
    M(S, int64_t, GetAvailableData, (S * This))                                                              \
    M(S, int64_t, GetSize, (S * This))                                                                       \
    M(S, int64_t, GetPosition, (S * This))                                                                   \
    M(S, ZOLV_BOOL, SetPosition, (S * This, int64_t Position))                                               \
    M(S, int32_t, Read, (S * This, void* Buffer, int32_t Count))
ZOLV_DECLARE_INTERFACE(IZOLVAudioDecoder, IUnknown, "AudioDec", ('A', 'u', 'd', 'i', 'o', 'D', 'e', 'c'))

/* ErrorInfo may be NULL. */
#define ZOLV_METHODS_IZOLVServiceAudioDecoders(M, S)                                                         \
    M(S, HRESULT, CreateDecoderForStream,                                                                    \
      (S * This, IZOLVStream * Stream, uint32_t Flags, IZOLVErrorInfo * ErrorInfo,                           \
       IZOLVAudioDecoder * *Decoder))                                                                        \
    M(S, HRESULT, CreateDecoderForFileURI,                                                                   \
      (S * This, IZOLVString * FileURI, uint32_t Flags, IZOLVErrorInfo * ErrorInfo,                          \
       IZOLVAudioDecoder * *Decoder))
ZOLV_DECLARE_INTERFACE(IZOLVServiceAudioDecoders, IUnknown, "SrvAudioDec",
                       ('S', 'r', 'v', 'A', 'u', 'd', 'i', 'o', 'D', 'e', 'c'))

/* Flags of CreateDecoder: the decoder is opened to decode the stream (the player, the converter);
 * without it only its information is wanted (the file manager). */
#define ZOLV_DECODER_FLAG_DECODE 0x1000

/* Decoder extensions, registered with the core under IZOLVServiceAudioDecoders and asked from
 * the last registered to the first until one answers S_OK; a stream extension gets the stream at
 * position 0. An extension that does not take the stream answers a failure; when none takes it,
 * E_PENDING from any of them is the answer, else E_INVALIDARG. ErrorInfo (may be NULL) takes a
 * message for the user. */
#define ZOLV_METHODS_IZOLVExtensionAudioDecoder(M, S)                                                        \
    M(S, HRESULT, CreateDecoder,                                                                             \
      (S * This, IZOLVStream * Stream, uint32_t Flags, IZOLVErrorInfo * ErrorInfo,                           \
       IZOLVAudioDecoder * *Decoder))
ZOLV_DECLARE_INTERFACE(IZOLVExtensionAudioDecoder, IUnknown, "ExtAudioDec",
                       ('E', 'x', 't', 'A', 'u', 'd', 'i', 'o', 'D', 'e', 'c'))
/* The older form: asked with the file name when no stream extension took the file. */
#define ZOLV_METHODS_IZOLVExtensionAudioDecoderOld(M, S)                                                     \
    M(S, HRESULT, CreateDecoder,                                                                             \
      (S * This, IZOLVString * FileName, uint32_t Flags, IZOLVErrorInfo * ErrorInfo,                         \
       IZOLVAudioDecoder * *Decoder))
ZOLV_DECLARE_INTERFACE(IZOLVExtensionAudioDecoderOld, IUnknown, "ExtAudioDecO",
                       ('E', 'x', 't', 'A', 'u', 'd', 'i', 'o', 'D', 'e', 'c', 'O'))

#endif /* ZOLV_API_DECODERS_H */
