#pragma once
// DirectSound on ALSA. Devices are ALSA's playback PCMs (snd_device_name_hint); each gets a GUID
// made from its name, so stored choices survive restarts. DSDEVID_DefaultPlayback (and a null
// GUID) is ALSA's "default" PCM, which a desktop routes to its sound server.
//
// A secondary buffer is a looping byte ring with an opened PCM behind it: while playing, a
// feeding thread copies one period at the play cursor into ALSA and advances the cursor, so the
// caller refills the bytes behind the play cursor, as with DirectSound. The primary buffer only
// records its format; the cooperative level is recorded and not enforced.
//
// Threading: every call may be made from any thread. A buffer's cursor and state are guarded by
// its own mutex; Lock hands out pointers into the ring for the region behind the play cursor,
// which the feeding thread does not read until the cursor comes round again.

#include "platform/rtl/Interfaces.h"
#include "platform/win/MMReg.h"
#include "platform/win/WinTypes.h"

constexpr HRESULT MakeDsHResult(DWORD code) {
    return static_cast<HRESULT>(0x88780000u | code);
}
constexpr HRESULT DS_OK = S_OK;
constexpr HRESULT DSERR_ALLOCATED = MakeDsHResult(10);
constexpr HRESULT DSERR_CONTROLUNAVAIL = MakeDsHResult(30);
constexpr HRESULT DSERR_INVALIDPARAM = E_INVALIDARG;
constexpr HRESULT DSERR_INVALIDCALL = MakeDsHResult(50);
constexpr HRESULT DSERR_GENERIC = E_FAIL;
constexpr HRESULT DSERR_PRIOLEVELNEEDED = MakeDsHResult(70);
constexpr HRESULT DSERR_OUTOFMEMORY = E_OUTOFMEMORY;
constexpr HRESULT DSERR_BADFORMAT = MakeDsHResult(100);
constexpr HRESULT DSERR_UNSUPPORTED = E_NOTIMPL;
constexpr HRESULT DSERR_NODRIVER = MakeDsHResult(120);
constexpr HRESULT DSERR_BUFFERLOST = MakeDsHResult(150);
constexpr HRESULT DSERR_UNINITIALIZED = MakeDsHResult(170);

constexpr DWORD DSSCL_NORMAL = 1;
constexpr DWORD DSSCL_PRIORITY = 2;
constexpr DWORD DSSCL_EXCLUSIVE = 3;
constexpr DWORD DSSCL_WRITEPRIMARY = 4;

constexpr DWORD DSBCAPS_PRIMARYBUFFER = 0x00000001;
constexpr DWORD DSBCAPS_LOCSOFTWARE = 0x00000008;
constexpr DWORD DSBCAPS_CTRLVOLUME = 0x00000080;
constexpr DWORD DSBCAPS_GLOBALFOCUS = 0x00008000;
constexpr DWORD DSBCAPS_GETCURRENTPOSITION2 = 0x00010000;

constexpr DWORD DSBPLAY_LOOPING = 0x00000001;
constexpr DWORD DSBSTATUS_PLAYING = 0x00000001;
constexpr DWORD DSBSTATUS_BUFFERLOST = 0x00000002;
constexpr DWORD DSBSTATUS_LOOPING = 0x00000004;
constexpr DWORD DSBLOCK_FROMWRITECURSOR = 0x00000001;
constexpr DWORD DSBLOCK_ENTIREBUFFER = 0x00000002;

constexpr DWORD DSBSIZE_MIN = 4;
constexpr DWORD DSBSIZE_MAX = 0x0FFFFFFF;

// DirectSound's default playback device identifier.
constexpr TGUID DSDEVID_DefaultPlayback = MakeGUID("{DEF00000-9C6D-47ED-AAF1-4DDA8F2B5C03}");

struct DSCAPS {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwMinSecondarySampleRate;
    DWORD dwMaxSecondarySampleRate;
    DWORD dwPrimaryBuffers;
    DWORD dwMaxHwMixingAllBuffers;
    DWORD dwMaxHwMixingStaticBuffers;
    DWORD dwMaxHwMixingStreamingBuffers;
    DWORD dwFreeHwMixingAllBuffers;
    DWORD dwFreeHwMixingStaticBuffers;
    DWORD dwFreeHwMixingStreamingBuffers;
    DWORD dwMaxHw3DAllBuffers;
    DWORD dwMaxHw3DStaticBuffers;
    DWORD dwMaxHw3DStreamingBuffers;
    DWORD dwFreeHw3DAllBuffers;
    DWORD dwFreeHw3DStaticBuffers;
    DWORD dwFreeHw3DStreamingBuffers;
    DWORD dwTotalHwMemBytes;
    DWORD dwFreeHwMemBytes;
    DWORD dwMaxContigFreeHwMemBytes;
    DWORD dwUnlockTransferRateHwBuffers;
    DWORD dwPlayCpuOverheadSwBuffers;
    DWORD dwReserved1;
    DWORD dwReserved2;
};
static_assert(sizeof(DSCAPS) == 96);

// 36 bytes on the 32-bit platform; dwSize may be that or this record's size.
struct DSBUFFERDESC {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwReserved;
    WAVEFORMATEX* lpwfxFormat;
    TGUID guid3DAlgorithm;
};
constexpr DWORD DSBUFFERDESC_SIZE32 = 36;

struct DSBCAPS {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwUnlockTransferRate;
    DWORD dwPlayCpuOverhead;
};
static_assert(sizeof(DSBCAPS) == 20);

struct IDirectSoundBuffer : IUnknown {
    ZOLV_INTERFACE(IDirectSoundBuffer, "{279AFA85-4981-11CE-A521-0020AF0BE560}")
    virtual HRESULT GetCaps(DSBCAPS* caps) = 0;
    virtual HRESULT GetCurrentPosition(DWORD* play, DWORD* write) = 0;
    // The wave format; with a null record, the size it needs in *written.
    virtual HRESULT GetFormat(WAVEFORMATEX* format, DWORD size, DWORD* written) = 0;
    virtual HRESULT GetStatus(DWORD* status) = 0;
    virtual HRESULT Lock(DWORD offset, DWORD bytes, void** p1, DWORD* n1, void** p2, DWORD* n2,
                         DWORD flags) = 0;
    virtual HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) = 0;
    virtual HRESULT SetCurrentPosition(DWORD position) = 0;
    virtual HRESULT SetFormat(const WAVEFORMATEX* format) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT Unlock(void* p1, DWORD n1, void* p2, DWORD n2) = 0;
    // Reopens the device of a lost buffer.
    virtual HRESULT Restore() = 0;
};

struct IDirectSound : IUnknown {
    ZOLV_INTERFACE(IDirectSound, "{279AFA83-4981-11CE-A521-0020AF0BE560}")
    virtual HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer,
                                      IUnknown* outer) = 0;
    virtual HRESULT GetCaps(DSCAPS* caps) = 0;
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD level) = 0;
};

// guid: the device's GUID (nullptr for the primary driver); module: the ALSA PCM name.
using LPDSENUMCALLBACKW = BOOL (*)(TGUID* guid, LPCWSTR description, LPCWSTR module, void* context);

// The primary driver first (no GUID), then every playback PCM; stops when the callback says FALSE.
HRESULT DirectSoundEnumerateW(LPDSENUMCALLBACKW callback, void* context);
// Opens the device for its capabilities: DSERR_NODRIVER for an unknown GUID or a device that is
// not there, DSERR_ALLOCATED for one another program holds.
HRESULT DirectSoundCreate(const TGUID* device, IDirectSound** ds, IUnknown* outer);
