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
    BASS_ERROR_DEVICE = 23,
    BASS_ERROR_FREQ = 25,
    BASS_ERROR_NOTAVAIL = 37,
    BASS_ERROR_DECODE = 38,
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
    BASS_STREAM_DECODE = 0x200000,
    BASS_UNICODE = 0x80000000,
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
    BASS_CTYPE_STREAM_WAV = 0x40000,
    BASS_CTYPE_STREAM_WAV_PCM = 0x50001,
    BASS_CTYPE_STREAM_WAV_FLOAT = 0x50003,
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

// The add-on function table (BASS_GetConfigPtr(BASS_CONFIG_ADDON)); the first entry sets
// the calling thread's last error.
struct BASS_ADDON_FUNCTIONS {
    void (*SetError)(int code);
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
HSTREAM BASS_StreamCreateFileUser(DWORD system, DWORD flags, const BASS_FILEPROCS* procs,
                                  void* user);
BOOL BASS_StreamFree(HSTREAM handle);

BOOL BASS_ChannelGetInfo(DWORD handle, BASS_CHANNELINFO* info);
QWORD BASS_ChannelGetLength(DWORD handle, DWORD mode);
QWORD BASS_ChannelGetPosition(DWORD handle, DWORD mode);
BOOL BASS_ChannelSetPosition(DWORD handle, QWORD pos, DWORD mode);
double BASS_ChannelBytes2Seconds(DWORD handle, QWORD pos);
QWORD BASS_ChannelSeconds2Bytes(DWORD handle, double pos);
DWORD BASS_ChannelGetData(DWORD handle, void* buffer, DWORD length);

} // extern "C"
