/*
 * Holds the media-type helpers, the delay-line setup and the format and block handling that the
 * built-in effects share, plus the factory that makes an effect by class identifier. SetInputType
 * checks a format and lets the derived effect build its buffers in Configure; until that has
 * succeeded, Process refuses data. Each block then runs Update and Render on the caller's own
 * buffer. typeSet_ gates this path, and it is a plain field like wave_, so types, flushing,
 * cloning and processing belong on one thread.
 */
#include "platform/dmo/AudioEffect.h"

#include <algorithm>
#include <cstdlib>
#include <new>

HRESULT MoInitMediaType(DMO_MEDIA_TYPE* pmt, DWORD cbFormat) {
    if (!pmt) return E_POINTER;
    *pmt = DMO_MEDIA_TYPE{};
    if (cbFormat) {
        pmt->pbFormat = static_cast<BYTE*>(std::calloc(cbFormat, 1));
        if (!pmt->pbFormat) return E_OUTOFMEMORY;
        pmt->cbFormat = cbFormat;
    }
    return S_OK;
}

HRESULT MoFreeMediaType(DMO_MEDIA_TYPE* pmt) {
    if (!pmt) return E_POINTER;
    std::free(pmt->pbFormat);
    pmt->pbFormat = nullptr;
    pmt->cbFormat = 0;
    if (pmt->pUnk) pmt->pUnk->Release();
    pmt->pUnk = nullptr;
    return S_OK;
}

HRESULT MoCopyMediaType(DMO_MEDIA_TYPE* dest, const DMO_MEDIA_TYPE* src) {
    if (!dest || !src) return E_POINTER;
    // A source without a block counts as size 0, whatever its cbFormat says, so the copy below
    // never reads through null.
    const HRESULT hr = MoInitMediaType(dest, src->pbFormat ? src->cbFormat : 0);
    if (FAILED(hr)) return hr;
    // The whole-record assignment overwrites pbFormat and cbFormat with the source's, so dest's
    // own block is kept aside and put back; otherwise both records would free the same memory.
    BYTE* block = dest->pbFormat;
    const ULONG size = dest->cbFormat;
    *dest = *src;
    dest->pbFormat = block;
    dest->cbFormat = size;
    if (size) std::memcpy(block, src->pbFormat, size);
    // The assignment copied the bare pointer; this reference balances the Release in
    // MoFreeMediaType.
    if (dest->pUnk) dest->pUnk->AddRef();
    return S_OK;
}

namespace dmo {

HRESULT CreateInstance(const TCLSID& clsid, const TIID& iid, void** obj) noexcept {
    if (!obj) return E_POINTER;
    *obj = nullptr;
    TAudioEffect* effect = nullptr;
    // The factories allocate, and an exception leaving this noexcept function would end the
    // process.
    try {
        if (clsid == GUID_DSFX_WAVES_REVERB)
            effect = NewWavesReverb();
        else if (clsid == GUID_DSFX_STANDARD_ECHO)
            effect = NewEcho();
        else if (clsid == GUID_DSFX_STANDARD_CHORUS)
            effect = NewChorus();
        else if (clsid == GUID_DSFX_STANDARD_FLANGER)
            effect = NewFlanger();
        else
            return REGDB_E_CLASSNOTREG;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // The counted object lives while someone holds it; a refused interface frees it here.
    ComPtr<IMediaObject> hold(effect);
    return hold->QueryInterface(iid, obj);
}

void DelayLine::Allocate(Integer maxDelay) {
    std::uint32_t size = 4;
    // The two extra slots cover TapFrac, which also reads one sample beyond the whole delay. For
    // 88200 samples (2000 ms at 44100 Hz) the size must reach 88202, so it doubles up to 131072
    // and the mask becomes 131071.
    while (size < std::uint32_t(maxDelay) + 2)
        size <<= 1;
    buffer_.assign(size, 0.0f);
    mask_ = size - 1;
    write_ = 0;
}

std::vector<DelayLine> MakeDelayLines(Integer channels, Integer maxDelay) {
    std::vector<DelayLine> lines(static_cast<std::size_t>(channels));
    for (DelayLine& line : lines)
        line.Allocate(maxDelay);
    return lines;
}

void DelayLine::Clear() {
    // The write position may stay where it is, since every slot now reads as silence; nothing is
    // allocated.
    std::fill(buffer_.begin(), buffer_.end(), 0.0f);
}

TAudioEffect::~TAudioEffect() = default;

HRESULT TAudioEffect::GetStreamCount(DWORD* inputStreams, DWORD* outputStreams) noexcept {
    if (!inputStreams || !outputStreams) return E_POINTER;
    *inputStreams = *outputStreams = 1;
    return S_OK;
}

HRESULT TAudioEffect::CheckType(const DMO_MEDIA_TYPE* pmt, WAVEFORMATEX& wave) {
    if (!pmt) return E_POINTER;
    // A longer block, such as an extensible format, passes too; only its leading WAVEFORMATEX is
    // copied out.
    if (!(pmt->majortype == MEDIATYPE_Audio) || !(pmt->formattype == FORMAT_WaveFormatEx) || !pmt->pbFormat ||
        pmt->cbFormat < sizeof(WAVEFORMATEX))
        return DMO_E_INVALIDTYPE;
    std::memcpy(&wave, pmt->pbFormat, sizeof wave);
    const bool floatTag =
        wave.wFormatTag == WAVE_FORMAT_IEEE_FLOAT ||
        (wave.wFormatTag == WAVE_FORMAT_EXTENSIBLE && pmt->subtype == MEDIASUBTYPE_IEEE_FLOAT);
    // Frames must be tightly packed, for example 8 bytes for stereo, because Process computes
    // frame sizes as channels times 4. The limit of 8 channels also bounds fixed per-channel
    // arrays such as the echo's.
    if (!(pmt->subtype == MEDIASUBTYPE_IEEE_FLOAT) || !floatTag || wave.wBitsPerSample != 32 ||
        wave.nChannels < 1 || wave.nChannels > 8 || wave.nSamplesPerSec < 1 || wave.nSamplesPerSec > 768000 ||
        wave.nBlockAlign != wave.nChannels * 4)
        return DMO_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT TAudioEffect::SetInputType(DWORD stream, const DMO_MEDIA_TYPE* pmt, DWORD flags) noexcept {
    if (stream != 0) return DMO_E_INVALIDSTREAMINDEX;
    // Clearing comes before the type check, so pmt may be null here.
    if (flags & DMO_SET_TYPEF_CLEAR) {
        typeSet_ = false;
        return S_OK;
    }
    WAVEFORMATEX wave{};
    const HRESULT hr = CheckType(pmt, wave);
    // A refused or merely tested type leaves the current format and its buffers in force.
    if (FAILED(hr) || (flags & DMO_SET_TYPEF_TEST_ONLY)) return hr;
    try {
        // The new format goes in as arguments because Channels() and Rate() still return the old
        // one during this call.
        Configure(wave.nChannels, Integer(wave.nSamplesPerSec));
    } catch (const std::bad_alloc&) {
        // Configure may have stopped halfway, so the old format can't be relied on either; Process
        // refuses until a type is set again.
        typeSet_ = false;
        return E_OUTOFMEMORY;
    }
    wave_ = wave;
    channels_ = wave.nChannels;
    rate_ = Integer(wave.nSamplesPerSec);
    typeSet_ = true;
    return S_OK;
}

HRESULT TAudioEffect::SetOutputType(DWORD stream, const DMO_MEDIA_TYPE* pmt, DWORD flags) noexcept {
    if (stream != 0) return DMO_E_INVALIDSTREAMINDEX;
    // There is no separate output state to clear.
    if (flags & DMO_SET_TYPEF_CLEAR) return S_OK;
    WAVEFORMATEX wave{};
    const HRESULT hr = CheckType(pmt, wave);
    if (FAILED(hr)) return hr;
    // In place: the output is the input's format.
    if (!typeSet_ || std::memcmp(&wave, &wave_, sizeof wave) != 0) return DMO_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT TAudioEffect::GetInputCurrentType(DWORD stream, DMO_MEDIA_TYPE* pmt) noexcept {
    if (stream != 0) return DMO_E_INVALIDSTREAMINDEX;
    if (!pmt) return E_POINTER;
    if (!typeSet_) return DMO_E_TYPE_NOT_SET;
    const HRESULT hr = MoInitMediaType(pmt, sizeof(WAVEFORMATEX));
    if (FAILED(hr)) return hr;
    pmt->majortype = MEDIATYPE_Audio;
    pmt->subtype = MEDIASUBTYPE_IEEE_FLOAT;
    pmt->bFixedSizeSamples = 1;
    // One sample here is a whole frame across all channels.
    pmt->lSampleSize = wave_.nBlockAlign;
    pmt->formattype = FORMAT_WaveFormatEx;
    std::memcpy(pmt->pbFormat, &wave_, sizeof wave_);
    return S_OK;
}

HRESULT TAudioEffect::GetOutputCurrentType(DWORD stream, DMO_MEDIA_TYPE* pmt) noexcept {
    return GetInputCurrentType(stream, pmt);
}

HRESULT TAudioEffect::Flush() noexcept {
    // Before a type is set there is no history to forget.
    if (typeSet_) Reset();
    return S_OK;
}

HRESULT TAudioEffect::Discontinuity(DWORD stream) noexcept {
    return stream == 0 ? S_OK : DMO_E_INVALIDSTREAMINDEX;
}

HRESULT TAudioEffect::AllocateStreamingResources() noexcept {
    return typeSet_ ? S_OK : DMO_E_TYPE_NOT_SET;
}

HRESULT TAudioEffect::FreeStreamingResources() noexcept {
    return S_OK;
}

HRESULT TAudioEffect::Process(ULONG size, BYTE* data, REFERENCE_TIME, DWORD flags) noexcept {
    if (!typeSet_) return DMO_E_TYPE_NOT_SET;
    // typeSet_ guarantees at least one channel, so the divisor isn't zero. Bytes after the last
    // whole frame stay untouched: 20 bytes of stereo give 2 frames and leave 4 bytes.
    const Integer frames = Integer(size / ULONG(channels_ * 4));
    if (frames == 0) return S_OK;
    if (!data) return E_POINTER;
    float* samples = reinterpret_cast<float*>(data);
    // Whatever the buffer held is not input, so it is silenced before the effect mixes its tail
    // into it.
    if (flags & DMO_INPLACE_ZERO)
        std::fill(samples, samples + std::size_t(frames) * std::size_t(channels_), 0.0f);
    // Must precede Render, so that one set of working values applies to the whole block.
    Update();
    Render(samples, frames);
    return S_OK;
}

HRESULT TAudioEffect::Clone(IMediaObjectInPlace** clone) noexcept {
    if (!clone) return E_POINTER;
    *clone = nullptr;
    try {
        ComPtr<IMediaObjectInPlace> copy(static_cast<IMediaObjectInPlace*>(NewClone()));
        auto* effect = static_cast<TAudioEffect*>(copy.Get());
        if (typeSet_) {
            DMO_MEDIA_TYPE type;
            if (SUCCEEDED(GetInputCurrentType(0, &type))) {
                // Going through SetInputType makes the copy allocate its own buffers, so it shares
                // no history with this object.
                effect->SetInputType(0, &type, 0);
                MoFreeMediaType(&type);
            }
        }
        *clone = copy.Detach();
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT TAudioEffect::GetLatency(REFERENCE_TIME* latency) noexcept {
    if (!latency) return E_POINTER;
    *latency = 0;
    return S_OK;
}

ZOLV_CLASS_IMPL(TAudioEffect)

} // namespace dmo
