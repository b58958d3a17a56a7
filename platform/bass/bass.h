#pragma once
// Decoding library: the C interface the sound engine loads (libbass.so). Every channel is
// decode-only; the data comes out as interleaved PCM (8-bit unsigned, 16-bit signed or
// 32-bit float).

#include <cstdint>

extern "C" {

typedef uint32_t DWORD;
typedef uint64_t QWORD;
typedef int BOOL;
typedef DWORD HSTREAM;
typedef DWORD HMUSIC;
typedef DWORD HCHANNEL;
typedef DWORD HPLUGIN;
typedef DWORD HSYNC;
typedef DWORD HDSP;

#define BASSVERSION 0x204

// Error codes (BASS_ErrorGetCode).
enum : int {
    BASS_OK = 0,
    BASS_ERROR_MEM = 1,
    BASS_ERROR_FILEOPEN = 2,
    BASS_ERROR_HANDLE = 5,
    BASS_ERROR_FORMAT = 6,
    BASS_ERROR_POSITION = 7,
    BASS_ERROR_INIT = 8,
    BASS_ERROR_ALREADY = 14,
    BASS_ERROR_ILLTYPE = 19,
    BASS_ERROR_ILLPARAM = 20,
    BASS_ERROR_NOTAUDIO = 27,
    BASS_ERROR_NONET = 32,
    BASS_ERROR_CREATE = 33,
    BASS_ERROR_DEVICE = 23,
    BASS_ERROR_FREQ = 25,
    BASS_ERROR_NOTAVAIL = 37,
    BASS_ERROR_DECODE = 38,
    BASS_ERROR_TIMEOUT = 40,
    BASS_ERROR_FILEFORM = 41,
    BASS_ERROR_CODEC = 44,
    BASS_ERROR_ENDED = 45,
    BASS_ERROR_UNKNOWN = -1,
};

// Configuration options.
enum : DWORD {
    BASS_CONFIG_BUFFER = 0,
    BASS_CONFIG_UPDATEPERIOD = 1,
    BASS_CONFIG_FLOATDSP = 9,
    BASS_CONFIG_NET_TIMEOUT = 11,
    BASS_CONFIG_NET_BUFFER = 12,
    BASS_CONFIG_NET_AGENT = 16,
    BASS_CONFIG_NET_PROXY = 17,
    BASS_CONFIG_NET_PLAYLIST = 21,
    BASS_CONFIG_VERIFY = 23,
    BASS_CONFIG_ADDON = 0x8000,
};

// Sample, stream and position flags.
enum : DWORD {
    BASS_SAMPLE_8BITS = 0x1,
    BASS_SAMPLE_FLOAT = 0x100,
    BASS_STREAM_PRESCAN = 0x20000,
    BASS_STREAM_BLOCK = 0x100000, // a net stream read as it comes, never seeking (live ones)
    BASS_STREAM_DECODE = 0x200000,
    BASS_STREAM_STATUS = 0x800000,
    BASS_UNICODE = 0x80000000,
    BASS_MUSIC_RAMP = 0x200,
    BASS_MUSIC_RAMPS = 0x400,
    BASS_MUSIC_SURROUND = 0x800,
    BASS_MUSIC_SURROUND2 = 0x1000,
    BASS_MUSIC_FT2MOD = 0x2000,
    BASS_MUSIC_PT1MOD = 0x4000,
    BASS_MUSIC_STOPBACK = 0x80000,
    BASS_MUSIC_NONINTER = 0x10000,
    BASS_MUSIC_SINCINTER = 0x800000,
    BASS_MUSIC_PRESCAN = BASS_STREAM_PRESCAN,
    BASS_POS_BYTE = 0,
    BASS_POS_SCAN = 0x40000000,
    BASS_DATA_AVAILABLE = 0,
    STREAMFILE_NOBUFFER = 0,
};

// Channel types (BASS_CHANNELINFO.ctype).
enum : DWORD {
    BASS_CTYPE_STREAM = 0x10000,
    BASS_CTYPE_STREAM_OGG = 0x10002,
    BASS_CTYPE_STREAM_MP1 = 0x10003,
    BASS_CTYPE_STREAM_MP2 = 0x10004,
    BASS_CTYPE_STREAM_MP3 = 0x10005,
    BASS_CTYPE_STREAM_AIFF = 0x10006,
    BASS_CTYPE_STREAM_WMA = 0x10300,
    BASS_CTYPE_STREAM_WV = 0x10500,
    BASS_CTYPE_STREAM_APE = 0x10700,
    BASS_CTYPE_STREAM_FLAC = 0x10900,
    BASS_CTYPE_STREAM_FLAC_OGG = 0x10901,
    BASS_CTYPE_STREAM_MPC = 0x10A00,
    BASS_CTYPE_STREAM_AAC = 0x10B00,
    BASS_CTYPE_STREAM_MP4 = 0x10B01,
    BASS_CTYPE_STREAM_SPX = 0x10C00,
    BASS_CTYPE_STREAM_ALAC = 0x10E00,
    BASS_CTYPE_STREAM_TTA = 0x10F00,
    BASS_CTYPE_STREAM_AC3 = 0x11000,
    BASS_CTYPE_STREAM_OPUS = 0x11200,
    BASS_CTYPE_STREAM_MIDI = 0x10D00,
    BASS_CTYPE_MUSIC_MOD = 0x20000,
    BASS_CTYPE_MUSIC_MTM = 0x20001,
    BASS_CTYPE_MUSIC_S3M = 0x20002,
    BASS_CTYPE_MUSIC_XM = 0x20003,
    BASS_CTYPE_MUSIC_IT = 0x20004,
    BASS_CTYPE_STREAM_WAV = 0x40000,
    BASS_CTYPE_STREAM_WAV_PCM = 0x50001,
    BASS_CTYPE_STREAM_WAV_FLOAT = 0x50003,
};

// Tag types (BASS_ChannelGetTags). Lists are NUL-separated strings closed by an empty one;
// ID3V2 is the raw tag block (header included); MUSIC_NAME is one string.
enum : DWORD {
    BASS_TAG_ID3V2 = 1,
    BASS_TAG_OGG = 2,
    BASS_TAG_HTTP = 3,
    BASS_TAG_ICY = 4,
    BASS_TAG_META = 5,
    BASS_TAG_WMA = 8,
    BASS_TAG_WMA_META = 11,
    BASS_TAG_MUSIC_NAME = 0x10000,
};

// Sync types (BASS_ChannelSetSync).
enum : DWORD {
    BASS_SYNC_END = 2,
    BASS_SYNC_META = 4,
    BASS_SYNC_OGG_CHANGE = 12,
    BASS_SYNC_WMA_CHANGE = 0x10100,
    BASS_SYNC_WMA_META = 0x10101,
    BASS_SYNC_ONETIME = 0x80000000,
};

// File positions (BASS_StreamGetFilePosition).
enum : DWORD {
    BASS_FILEPOS_CURRENT = 0,
    BASS_FILEPOS_DOWNLOAD = 1,
    BASS_FILEPOS_END = 2,
    BASS_FILEPOS_START = 3,
    BASS_FILEPOS_CONNECTED = 4,
    BASS_FILEPOS_BUFFER = 5,
};

// File callbacks of a user file stream. Read returns the bytes read (0 or -1: end/error);
// seek is from the beginning of the file.
typedef void FILECLOSEPROC(void* user);
typedef QWORD FILELENPROC(void* user);
typedef DWORD FILEREADPROC(void* buffer, DWORD length, void* user);
typedef BOOL FILESEEKPROC(QWORD offset, void* user);

struct BASS_FILEPROCS {
    FILECLOSEPROC* close;
    FILELENPROC* length;
    FILEREADPROC* read;
    FILESEEKPROC* seek;
};

typedef DWORD STREAMPROC(HSTREAM handle, void* buffer, DWORD length, void* user);
// Runs on the thread that decodes (inside BASS_ChannelGetData) or, for net streams, on the
// download thread; may call back into the library.
typedef void SYNCPROC(HSYNC handle, DWORD channel, DWORD data, void* user);
// Changes the decoded data in place before BASS_ChannelGetData returns it.
typedef void DSPPROC(HDSP handle, DWORD channel, void* buffer, DWORD length, void* user);
// Net streams: raw downloaded bytes (ICY metadata removed); length 0 with the HTTP/ICY header
// lines as a NUL list; buffer null at the end of the download.
typedef void DOWNLOADPROC(const void* buffer, DWORD length, void* user);

struct BASS_CHANNELINFO {
    DWORD freq;
    DWORD chans;
    DWORD flags;
    DWORD ctype;
    DWORD origres; // source resolution in bits, 0 for lossy sources
    HPLUGIN plugin;
    DWORD sample;
    const char* filename;
};

struct BASS_PLUGINFORM {
    DWORD ctype;
    const char* name;
    const char* exts; // "*.flac;*.oga"
};

struct BASS_PLUGININFO {
    DWORD version;
    DWORD formatc;
    const BASS_PLUGINFORM* formats;
};

// Add-on interface. An add-on is a shared library that exports
//     const BASS_ADDON* BASSplugin(DWORD face);
// and returns its table when it speaks interface `face` (BASS_ADDON_FACE), else null.
// StreamCreate is asked, in load order, for every file the built-in decoders refuse with
// BASS_ERROR_FILEFORM; the file is at offset 0. On success the new stream owns the file
// (procs->close runs when it is freed); on failure the add-on must not close it and sets
// the error (BASS_ERROR_FILEFORM lets the next add-on try).
#define BASS_ADDON_FACE 1

struct BASS_ADDON {
    const BASS_PLUGININFO* info;
    HSTREAM (*StreamCreate)(const BASS_FILEPROCS* procs, void* user, DWORD flags);
};

// A decoder of an add-on's own: delivers interleaved float frames.
struct BASS_ADDON_DECODER {
    // Frames written to out (at most `frames`); 0 at the end.
    DWORD (*Read)(void* inst, float* out, DWORD frames);
    // Exact seek to a frame; false when out of range.
    BOOL (*Seek)(void* inst, QWORD frame);
    void (*Free)(void* inst);
    // Tag block of a type, or null (optional entry).
    const char* (*Tags)(void* inst, DWORD type);
};

struct BASS_ADDON_STREAMDESC {
    DWORD freq;
    DWORD chans;
    DWORD ctype;
    DWORD origres;
    QWORD length; // frames; (QWORD)-1 when unknown
};

// The function table the library hands to add-ons (BASS_GetConfigPtr(BASS_CONFIG_ADDON)).
struct BASS_ADDON_FUNCTIONS {
    // Sets the calling thread's last error.
    void (*SetError)(int code);
    // Decodes a file through the library's FFmpeg path, taking only the listed FFmpeg codec
    // names (null-terminated list). Same ownership rule as BASS_ADDON::StreamCreate.
    // The formatter breaks these two differently on every run.
    // clang-format off
    HSTREAM (*CreateCodecStream)(const BASS_FILEPROCS* procs, void* user, DWORD flags,
                                 const char* const* codecs);
    // Wraps an add-on decoder as a channel; `inst` is freed with it (also on failure).
    HSTREAM (*CreateDecoderStream)(const BASS_ADDON_DECODER* decoder, void* inst,
                                   const BASS_ADDON_STREAMDESC* desc, DWORD flags);
    // clang-format on
};

DWORD BASS_GetVersion();
int BASS_ErrorGetCode();
BOOL BASS_Init(int device, DWORD freq, DWORD flags, void* win, const void* dsguid);
BOOL BASS_Free();
BOOL BASS_Stop();
BOOL BASS_SetConfig(DWORD option, DWORD value);
DWORD BASS_GetConfig(DWORD option);
BOOL BASS_SetConfigPtr(DWORD option, const void* value);
const void* BASS_GetConfigPtr(DWORD option);

HSTREAM BASS_StreamCreate(DWORD freq, DWORD chans, DWORD flags, STREAMPROC* proc, void* user);
HSTREAM BASS_StreamCreateFileUser(DWORD system, DWORD flags, const BASS_FILEPROCS* procs, void* user);
// File names are UTF-16 (char16_t) with BASS_UNICODE, else UTF-8. With mem, `file` is a
// memory block of `length` bytes that must outlive the stream.
HSTREAM BASS_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags);
HSTREAM BASS_StreamCreateURL(const char* url, DWORD offset, DWORD flags, DOWNLOADPROC* proc, void* user);
QWORD BASS_StreamGetFilePosition(HSTREAM handle, DWORD mode);
BOOL BASS_StreamFree(HSTREAM handle);
HMUSIC BASS_MusicLoad(BOOL mem, const void* file, QWORD offset, DWORD length, DWORD flags, DWORD freq);
BOOL BASS_MusicFree(HMUSIC handle);

HPLUGIN BASS_PluginLoad(const void* file, DWORD flags);
BOOL BASS_PluginFree(HPLUGIN handle); // 0 frees every add-on
const BASS_PLUGININFO* BASS_PluginGetInfo(HPLUGIN handle);

BOOL BASS_ChannelGetInfo(DWORD handle, BASS_CHANNELINFO* info);
QWORD BASS_ChannelGetLength(DWORD handle, DWORD mode);
QWORD BASS_ChannelGetPosition(DWORD handle, DWORD mode);
BOOL BASS_ChannelSetPosition(DWORD handle, QWORD pos, DWORD mode);
double BASS_ChannelBytes2Seconds(DWORD handle, QWORD pos);
QWORD BASS_ChannelSeconds2Bytes(DWORD handle, double pos);
DWORD BASS_ChannelGetData(DWORD handle, void* buffer, DWORD length);
const char* BASS_ChannelGetTags(DWORD handle, DWORD tags);
HSYNC BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC* proc, void* user);
BOOL BASS_ChannelRemoveSync(DWORD handle, HSYNC sync);
HDSP BASS_ChannelSetDSP(DWORD handle, DSPPROC* proc, void* user, int priority);
BOOL BASS_ChannelRemoveDSP(DWORD handle, HDSP dsp);

} // extern "C"
