#pragma once
// The WMA add-on's encoder (Plugins/bass_wma/bass_wma.so): Windows Media Audio files from PCM.
// Errors go to the decoding library's per-thread code (BASS_ErrorGetCode).

#include "platform/bass/bass.h"

extern "C" {

typedef DWORD HWMENCODE;

enum : DWORD {
    BASS_WMA_ENCODE_STANDARD = 0x2000,   // WMA (version 2)
    BASS_WMA_ENCODE_RATES_VBR = 0x10000, // GetRates: VBR qualities instead of bit rates
    BASS_WMA_ENCODE_HEAD = 0,
    BASS_WMA_ENCODE_DATA = 1,
    BASS_WMA_ENCODE_DONE = 2,
    BASS_WMA_TAG_ANSI = 0,
    BASS_WMA_TAG_UTF8 = 2,
};

// Receives the encoded file: the first block as HEAD, the rest as DATA, then DONE.
typedef void WMENCODEPROC(HWMENCODE handle, DWORD type, const void* buffer, DWORD length, void* user);

// Zero-terminated list of bit rates (or, with RATES_VBR, qualities in percent) for a format;
// null when the format cannot be encoded.
const DWORD* BASS_WMA_EncodeGetRates(DWORD freq, DWORD chans, DWORD flags);
// flags: BASS_SAMPLE_FLOAT / BASS_SAMPLE_8BITS for the input, BASS_UNICODE for the name.
// bitrate: bits per second, or 1..100 for a VBR quality.
HWMENCODE BASS_WMA_EncodeOpenFile(DWORD freq, DWORD chans, DWORD flags, DWORD bitrate, const void* file);
HWMENCODE BASS_WMA_EncodeOpen(DWORD freq, DWORD chans, DWORD flags, DWORD bitrate, WMENCODEPROC* proc,
                              void* user);
// Before the first write only.
BOOL BASS_WMA_EncodeSetTag(HWMENCODE handle, const char* tag, const char* value, DWORD form);
BOOL BASS_WMA_EncodeWrite(HWMENCODE handle, const void* buffer, DWORD length);
void BASS_WMA_EncodeClose(HWMENCODE handle);

} // extern "C"
