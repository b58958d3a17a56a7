#pragma once
// Media objects: the media-type record, its helpers, and the two interfaces an in-place audio
// effect offers (IMediaObject for formats and flushing, IMediaObjectInPlace for processing).
// Only the calls an in-place effect needs are here; buffer-queue processing (ProcessInput /
// ProcessOutput) is left out because nothing in the system streams through it.
//
// There is no COM class registry yet: dmo::CreateInstance makes the four built-in effects by
// class identifier (DSoundFX.h), in process, as CoCreateInstance would.

#include "platform/rtl/Interfaces.h"
#include "platform/win/MMReg.h"

using REFERENCE_TIME = Int64;

struct DMO_MEDIA_TYPE {
    TGUID majortype;
    TGUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize;
    TGUID formattype;
    IUnknown* pUnk;
    ULONG cbFormat;
    BYTE* pbFormat;
};

constexpr TGUID MEDIATYPE_Audio = KSDATAFORMAT_TYPE_AUDIO;
constexpr TGUID MEDIASUBTYPE_PCM = KSDATAFORMAT_SUBTYPE_PCM;
constexpr TGUID MEDIASUBTYPE_IEEE_FLOAT = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
constexpr TGUID FORMAT_WaveFormatEx = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;

constexpr DWORD DMO_SET_TYPEF_TEST_ONLY = 0x1;
constexpr DWORD DMO_SET_TYPEF_CLEAR = 0x2;
constexpr DWORD DMO_INPLACE_NORMAL = 0x0;
// The buffer holds no input: the effect writes its tail (what it still has to say) into it.
constexpr DWORD DMO_INPLACE_ZERO = 0x1;

constexpr HRESULT DMO_E_INVALIDSTREAMINDEX = static_cast<HRESULT>(0x80040201u);
constexpr HRESULT DMO_E_INVALIDTYPE = static_cast<HRESULT>(0x80040202u);
constexpr HRESULT DMO_E_TYPE_NOT_SET = static_cast<HRESULT>(0x80040203u);
constexpr HRESULT DMO_E_NOTACCEPTING = static_cast<HRESULT>(0x80040204u);
constexpr HRESULT DMO_E_TYPE_NOT_ACCEPTED = static_cast<HRESULT>(0x80040205u);
constexpr HRESULT DMO_E_NO_MORE_ITEMS = static_cast<HRESULT>(0x80040206u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);

// Zeroes the record and gives it a zero-filled format block of cbFormat bytes.
HRESULT MoInitMediaType(DMO_MEDIA_TYPE* pmt, DWORD cbFormat);
// Frees the format block (and releases pUnk); the record itself stays the caller's.
HRESULT MoFreeMediaType(DMO_MEDIA_TYPE* pmt);
// A deep copy into an uninitialised record.
HRESULT MoCopyMediaType(DMO_MEDIA_TYPE* dest, const DMO_MEDIA_TYPE* src);

struct IMediaObject : IUnknown {
    ZOLV_INTERFACE(IMediaObject, "{D8AD0F58-5494-4102-97C5-EC798E59BCF4}")
    virtual HRESULT GetStreamCount(DWORD* inputStreams, DWORD* outputStreams) noexcept = 0;
    // Stream 0 only. An effect works in place, so its output type is its input type.
    virtual HRESULT SetInputType(DWORD stream, const DMO_MEDIA_TYPE* pmt, DWORD flags) noexcept = 0;
    virtual HRESULT SetOutputType(DWORD stream, const DMO_MEDIA_TYPE* pmt, DWORD flags) noexcept = 0;
    // A copy the caller frees with MoFreeMediaType.
    virtual HRESULT GetInputCurrentType(DWORD stream, DMO_MEDIA_TYPE* pmt) noexcept = 0;
    virtual HRESULT GetOutputCurrentType(DWORD stream, DMO_MEDIA_TYPE* pmt) noexcept = 0;
    // Forgets the history: delay lines and oscillators start again.
    virtual HRESULT Flush() noexcept = 0;
    virtual HRESULT Discontinuity(DWORD stream) noexcept = 0;
    virtual HRESULT AllocateStreamingResources() noexcept = 0;
    virtual HRESULT FreeStreamingResources() noexcept = 0;
};

struct IMediaObjectInPlace : IUnknown {
    ZOLV_INTERFACE(IMediaObjectInPlace, "{651B9AD0-0FC7-4AA9-9538-D89931010741}")
    // size bytes of whole frames in the input type, replaced by the effect's output.
    virtual HRESULT Process(ULONG size, BYTE* data, REFERENCE_TIME start, DWORD flags) noexcept = 0;
    // A new object of the same kind with the same types and parameters, without the history.
    virtual HRESULT Clone(IMediaObjectInPlace** clone) noexcept = 0;
    virtual HRESULT GetLatency(REFERENCE_TIME* latency) noexcept = 0;
};

namespace dmo {
// The effect of class clsid with interface iid in *obj (AddRef'd): S_OK, E_NOINTERFACE,
// REGDB_E_CLASSNOTREG for a class we do not have, E_POINTER for a null obj.
HRESULT CreateInstance(const TCLSID& clsid, const TIID& iid, void** obj) noexcept;
} // namespace dmo
