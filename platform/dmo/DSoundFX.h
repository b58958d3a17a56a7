#pragma once
// The parameter records and interfaces of the four standard sound effects, their class
// identifiers and documented ranges. SetAllParameters clamps every field into its range (delays
// to at least 1 ms, where the platform's objects refuse the whole record) and answers
// E_INVALIDARG only for a null record or a field that is not a number, keeping the old values.
// Parameters may be set from any thread while another processes; the processing thread takes
// up a new record at its next block.

#include "platform/dmo/MediaObj.h"

// Waves reverb: a diffuse tail mixed behind the dry signal.
struct DSFXWavesReverb {
    float fInGain;          // dB, -96..0: level of the input, dry and into the reverb
    float fReverbMix;       // dB, -96..0: level of the reverb in the output
    float fReverbTime;      // ms, 0.001..3000: time the tail takes to fall by 60 dB
    float fHighFreqRTRatio; // 0.001..0.999: decay of the highs relative to the reverb time
};

struct DSFXEcho {
    float fWetDryMix;  // %, 0..100: share of the delayed signal in the output
    float fFeedback;   // %, 0..100: share of the delayed signal fed back into the delay
    float fLeftDelay;  // ms, 1..2000
    float fRightDelay; // ms, 1..2000
    LONG lPanDelay;    // 0 or 1: successive echoes swap sides
};

struct DSFXChorus {
    float fWetDryMix; // %, 0..100
    float fDepth;     // %, 0..100: how far the oscillator moves the delay around its centre
    float fFeedback;  // %, -99..99
    float fFrequency; // Hz, 0..10: oscillator frequency
    LONG lWaveform;   // DSFXCHORUS_WAVE_*
    float fDelay;     // ms, 0..20: centre of the delay (at least 1 ms is used)
    LONG lPhase;      // DSFXCHORUS_PHASE_*: phase of the right channel's oscillator to the left's
};

struct DSFXFlanger {
    float fWetDryMix;
    float fDepth;
    float fFeedback;
    float fFrequency;
    LONG lWaveform;
    float fDelay; // ms, 0..4 (at least 1 ms is used)
    LONG lPhase;
};

constexpr float DSFX_WAVESREVERB_INGAIN_MIN = -96.0f;
constexpr float DSFX_WAVESREVERB_INGAIN_MAX = 0.0f;
constexpr float DSFX_WAVESREVERB_REVERBMIX_MIN = -96.0f;
constexpr float DSFX_WAVESREVERB_REVERBMIX_MAX = 0.0f;
constexpr float DSFX_WAVESREVERB_REVERBTIME_MIN = 0.001f;
constexpr float DSFX_WAVESREVERB_REVERBTIME_MAX = 3000.0f;
constexpr float DSFX_WAVESREVERB_HIGHFREQRTRATIO_MIN = 0.001f;
constexpr float DSFX_WAVESREVERB_HIGHFREQRTRATIO_MAX = 0.999f;

constexpr float DSFXECHO_WETDRYMIX_MIN = 0.0f;
constexpr float DSFXECHO_WETDRYMIX_MAX = 100.0f;
constexpr float DSFXECHO_FEEDBACK_MIN = 0.0f;
constexpr float DSFXECHO_FEEDBACK_MAX = 100.0f;
constexpr float DSFXECHO_LEFTDELAY_MIN = 1.0f;
constexpr float DSFXECHO_LEFTDELAY_MAX = 2000.0f;
constexpr float DSFXECHO_RIGHTDELAY_MIN = 1.0f;
constexpr float DSFXECHO_RIGHTDELAY_MAX = 2000.0f;
constexpr LONG DSFXECHO_PANDELAY_MIN = 0;
constexpr LONG DSFXECHO_PANDELAY_MAX = 1;

constexpr LONG DSFXCHORUS_WAVE_TRIANGLE = 0;
constexpr LONG DSFXCHORUS_WAVE_SIN = 1;
constexpr float DSFXCHORUS_WETDRYMIX_MIN = 0.0f;
constexpr float DSFXCHORUS_WETDRYMIX_MAX = 100.0f;
constexpr float DSFXCHORUS_DEPTH_MIN = 0.0f;
constexpr float DSFXCHORUS_DEPTH_MAX = 100.0f;
constexpr float DSFXCHORUS_FEEDBACK_MIN = -99.0f;
constexpr float DSFXCHORUS_FEEDBACK_MAX = 99.0f;
constexpr float DSFXCHORUS_FREQUENCY_MIN = 0.0f;
constexpr float DSFXCHORUS_FREQUENCY_MAX = 10.0f;
constexpr float DSFXCHORUS_DELAY_MIN = 0.0f;
constexpr float DSFXCHORUS_DELAY_MAX = 20.0f;
constexpr LONG DSFXCHORUS_PHASE_MIN = 0;
constexpr LONG DSFXCHORUS_PHASE_NEG_180 = 0;
constexpr LONG DSFXCHORUS_PHASE_NEG_90 = 1;
constexpr LONG DSFXCHORUS_PHASE_ZERO = 2;
constexpr LONG DSFXCHORUS_PHASE_90 = 3;
constexpr LONG DSFXCHORUS_PHASE_180 = 4;
constexpr LONG DSFXCHORUS_PHASE_MAX = 4;

constexpr LONG DSFXFLANGER_WAVE_TRIANGLE = 0;
constexpr LONG DSFXFLANGER_WAVE_SIN = 1;
constexpr float DSFXFLANGER_WETDRYMIX_MIN = 0.0f;
constexpr float DSFXFLANGER_WETDRYMIX_MAX = 100.0f;
constexpr float DSFXFLANGER_DEPTH_MIN = 0.0f;
constexpr float DSFXFLANGER_DEPTH_MAX = 100.0f;
constexpr float DSFXFLANGER_FEEDBACK_MIN = -99.0f;
constexpr float DSFXFLANGER_FEEDBACK_MAX = 99.0f;
constexpr float DSFXFLANGER_FREQUENCY_MIN = 0.0f;
constexpr float DSFXFLANGER_FREQUENCY_MAX = 10.0f;
constexpr float DSFXFLANGER_DELAY_MIN = 0.0f;
constexpr float DSFXFLANGER_DELAY_MAX = 4.0f;
constexpr LONG DSFXFLANGER_PHASE_MIN = 0;
constexpr LONG DSFXFLANGER_PHASE_NEG_180 = 0;
constexpr LONG DSFXFLANGER_PHASE_NEG_90 = 1;
constexpr LONG DSFXFLANGER_PHASE_ZERO = 2;
constexpr LONG DSFXFLANGER_PHASE_90 = 3;
constexpr LONG DSFXFLANGER_PHASE_180 = 4;
constexpr LONG DSFXFLANGER_PHASE_MAX = 4;

struct IDirectSoundFXWavesReverb : IUnknown {
    ZOLV_INTERFACE(IDirectSoundFXWavesReverb, "{46858C3A-0DC6-45E3-B760-D4EEF16CB325}")
    virtual HRESULT SetAllParameters(const DSFXWavesReverb* params) noexcept = 0;
    virtual HRESULT GetAllParameters(DSFXWavesReverb* params) noexcept = 0;
};

struct IDirectSoundFXEcho : IUnknown {
    ZOLV_INTERFACE(IDirectSoundFXEcho, "{8BD28EDF-50DB-4E92-A2BD-445488D1ED42}")
    virtual HRESULT SetAllParameters(const DSFXEcho* params) noexcept = 0;
    virtual HRESULT GetAllParameters(DSFXEcho* params) noexcept = 0;
};

struct IDirectSoundFXChorus : IUnknown {
    ZOLV_INTERFACE(IDirectSoundFXChorus, "{880842E3-145F-43E6-A934-A71806E50547}")
    virtual HRESULT SetAllParameters(const DSFXChorus* params) noexcept = 0;
    virtual HRESULT GetAllParameters(DSFXChorus* params) noexcept = 0;
};

struct IDirectSoundFXFlanger : IUnknown {
    ZOLV_INTERFACE(IDirectSoundFXFlanger, "{903E9878-2C92-4072-9B2C-EA68F5396783}")
    virtual HRESULT SetAllParameters(const DSFXFlanger* params) noexcept = 0;
    virtual HRESULT GetAllParameters(DSFXFlanger* params) noexcept = 0;
};

constexpr TCLSID GUID_DSFX_WAVES_REVERB = MakeGUID("{87FC0268-9A55-4360-95AA-004A1D9DE26C}");
constexpr TCLSID GUID_DSFX_STANDARD_ECHO = MakeGUID("{EF3E932C-D40B-4F51-8CCF-3F98F1B29D5D}");
constexpr TCLSID GUID_DSFX_STANDARD_CHORUS = MakeGUID("{EFE6629C-81F7-4281-BD91-C9D604A95AF6}");
constexpr TCLSID GUID_DSFX_STANDARD_FLANGER = MakeGUID("{EFCA3D92-DFD8-4672-A603-7420894BAD98}");
