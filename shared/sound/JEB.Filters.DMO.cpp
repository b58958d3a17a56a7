/*
 * Runs four sound effects by handing the stream's float frames to media objects that rewrite them
 * in place. A format change leads through the effect's Initialize to DoInitialize, which builds an
 * object for the new rate and channel count and then sends it the current value. Between format
 * changes, SetValue turns a new value into a full parameter record through UpdateParams. The value
 * lives in the filter and not only in the object, so it survives each replacement of the object.
 */
#include "shared/sound/JEB.Filters.DMO.h"

#include "runtime/foundation/VUX.INI.h"
#include "shared/sound/JEB.Utils.h"

#include <algorithm>
#include <cstring>

// --- TJEBDMOCustomFilter

TJEBDMOCustomFilter::~TJEBDMOCustomFilter() = default;

// Works on local pointers first and touches the members only at the end, so a half-built object is
// never seen by Process or SetParameters. The effects pass params_ itself as params, which is why
// it is assigned under paramsLock_.
bool TJEBDMOCustomFilter::DoInitialize(const TCLSID& clsid, const TIID& iid, ComPtr<IUnknown>& params) {
    ComPtr<IMediaObject> object;
    ComPtr<IUnknown> parameters;
    ComPtr<IMediaObjectInPlace> inPlace;
    // The chain stops at the first call that fails, and the local pointers release whatever was
    // obtained up to then.
    bool ok = SUCCEEDED(dmo::CreateInstance(clsid, IMediaObject::IID, object.ReleaseAndGetAddressOf())) &&
              SUCCEEDED(object->QueryInterface(iid, parameters.ReleaseAndGetAddressOf())) &&
              SUCCEEDED(object->QueryInterface(IMediaObjectInPlace::IID, inPlace.ReleaseAndGetAddressOf()));
    const WAVEFORMATEX wave = CreateWaveFormatEx(sf32Float, Channels(), SampleRate());
    if (ok) {
        DMO_MEDIA_TYPE type;
        // Allocates the format block that pbFormat points to, so the copy below has room for
        // exactly one WAVEFORMATEX.
        ok = SUCCEEDED(MoInitMediaType(&type, sizeof(WAVEFORMATEX)));
        if (ok) {
            type.majortype = MEDIATYPE_Audio;
            type.subtype = MEDIASUBTYPE_IEEE_FLOAT;
            type.formattype = FORMAT_WaveFormatEx;
            std::memcpy(type.pbFormat, &wave, sizeof wave);
            // Input and output get the same type because the frames are overwritten where they
            // lie, with no conversion between the two.
            ok =
                SUCCEEDED(object->SetInputType(0, &type, 0)) && SUCCEEDED(object->SetOutputType(0, &type, 0));
            // Releases the format block whether or not the types were accepted.
            MoFreeMediaType(&type);
        }
    }
    // Taken only now, so a SetValue on another thread does not wait while the object is created
    // and configured.
    TVUXLockGuard guard(paramsLock_);
    // A failure also drops the previous object, which was set up for the earlier format. Process
    // then finds no in-place interface and returns at once.
    if (!ok) {
        params = nullptr;
        inPlace_ = nullptr;
        mediaObject_ = nullptr;
        return false;
    }
    params = parameters;
    inPlace_ = inPlace;
    mediaObject_ = object;
    format_ = wave;
    return true;
}

void TJEBDMOCustomFilter::DoFormatChanged() {
    TJEBCustomFilter::DoFormatChanged();
    // A copy being set up takes the original's object instead (DoSaveStateAndReinitialize).
    if (!Reinitializing()) Initialize();
}

// Gives the running object, with whatever tail it still holds, to the copy, so the sound carries
// on there without a break.
void TJEBDMOCustomFilter::DoSaveStateAndReinitialize(TJEBCustomFilter& target) {
    auto& copy = static_cast<TJEBDMOCustomFilter&>(target);
    {
        // Both locks are held because params_ changes hands between two filters. The assignments
        // share the object by reference count until Initialize below replaces this filter's
        // pointers; should that fail, this filter is left without an object while the copy keeps
        // its own.
        TVUXLockGuard mine(paramsLock_);
        TVUXLockGuard theirs(copy.paramsLock_);
        copy.mediaObject_ = mediaObject_;
        copy.inPlace_ = inPlace_;
        copy.params_ = params_;
        copy.format_ = format_;
    }
    // This filter starts again with an object of its own.
    Initialize();
}

void TJEBDMOCustomFilter::Flush() {
    if (mediaObject_) mediaObject_->Flush();
}

// A block whose channel count differs from the one the object was set up for is left untouched,
// since the object would split the bytes into the wrong frames.
void TJEBDMOCustomFilter::Process(TJEBSamples& samples) {
    if (!inPlace_ || samples.Count() == 0 || samples.Channels() != format_.nChannels) return;
    inPlace_->Process(ULONG(samples.GetUsedInBytes()), reinterpret_cast<BYTE*>(samples.Items()), 0, 0);
}

ZOLV_CLASS_IMPL(TJEBDMOCustomFilter)

// --- TJEBDMOCustomSimpleFilter

void TJEBDMOCustomSimpleFilter::SetValue(float value) {
    value = std::clamp(value, 0.0f, 1.0f);
    if (value - Value() == 0) return;
    SetActive(value != 0);
    value_.store(value, std::memory_order_relaxed);
    UpdateParams();
    DoChanged(-1);
}

void TJEBDMOCustomSimpleFilter::ConfigLoad(TVUXIniFile& ini) {
    // A missing key reads as 0, which leaves the effect off.
    SetValue(float(ini.ReadFloat(SoundOutSection, KeyStem(), 0)));
}

void TJEBDMOCustomSimpleFilter::ConfigSave(TVUXIniFile& ini) {
    jebWriteFloat(ini, SoundOutSection, KeyStem(), Value(), 0);
}

void TJEBDMOCustomSimpleFilter::ResetToDefaults() {
    TJEBDMOCustomFilter::ResetToDefaults();
    SetValue(0);
}

// A new object starts with its own default parameters, so the current value is sent to it after
// each successful set-up. By then the base has released paramsLock_, which SetParameters takes for
// itself.
bool TJEBDMOCustomSimpleFilter::DoInitialize(const TCLSID& clsid, const TIID& iid, ComPtr<IUnknown>& params) {
    const bool ok = TJEBDMOCustomFilter::DoInitialize(clsid, iid, params);
    if (ok) UpdateParams();
    return ok;
}

void TJEBDMOCustomSimpleFilter::DoSaveStateAndReinitialize(TJEBCustomFilter& target) {
    // Stored directly, not through SetValue: the object handed over next already holds this
    // value's record, so nothing needs to be sent to it.
    static_cast<TJEBDMOCustomSimpleFilter&>(target).value_.store(Value(), std::memory_order_relaxed);
    TJEBDMOCustomFilter::DoSaveStateAndReinitialize(target);
}

ZOLV_CLASS_IMPL(TJEBDMOCustomSimpleFilter)

// --- The four effects

DSFXWavesReverb TJEBDMOReverbFilter::Parameters(float v) {
    return {0, 0, std::max(v * 1000, 0.001f), 0.001f};
}

void TJEBDMOReverbFilter::Initialize() {
    DoInitialize(GUID_DSFX_WAVES_REVERB, IDirectSoundFXWavesReverb::IID, params_);
}

void TJEBDMOReverbFilter::UpdateParams() {
    SetParameters<IDirectSoundFXWavesReverb>(Parameters(Value()));
}

ZOLV_CLASS_IMPL(TJEBDMOReverbFilter)

DSFXEcho TJEBDMOEchoFilter::Parameters(float v) {
    return {v * 30 + 10, 0, 0, 0, 0};
}

void TJEBDMOEchoFilter::Initialize() {
    DoInitialize(GUID_DSFX_STANDARD_ECHO, IDirectSoundFXEcho::IID, params_);
}

void TJEBDMOEchoFilter::UpdateParams() {
    SetParameters<IDirectSoundFXEcho>(Parameters(Value()));
}

ZOLV_CLASS_IMPL(TJEBDMOEchoFilter)

DSFXChorus TJEBDMOChorusFilter::Parameters(float v) {
    return {50, 10, 25, v * 10, DSFXCHORUS_WAVE_SIN, 16, DSFXCHORUS_PHASE_90};
}

void TJEBDMOChorusFilter::Initialize() {
    DoInitialize(GUID_DSFX_STANDARD_CHORUS, IDirectSoundFXChorus::IID, params_);
}

void TJEBDMOChorusFilter::UpdateParams() {
    SetParameters<IDirectSoundFXChorus>(Parameters(Value()));
}

ZOLV_CLASS_IMPL(TJEBDMOChorusFilter)

DSFXFlanger TJEBDMOFlangerFilter::Parameters(float v) {
    return {50, v * 100, -50, 0.25f, DSFXFLANGER_WAVE_SIN, 2, DSFXFLANGER_PHASE_ZERO};
}

void TJEBDMOFlangerFilter::Initialize() {
    DoInitialize(GUID_DSFX_STANDARD_FLANGER, IDirectSoundFXFlanger::IID, params_);
}

void TJEBDMOFlangerFilter::UpdateParams() {
    SetParameters<IDirectSoundFXFlanger>(Parameters(Value()));
}

ZOLV_CLASS_IMPL(TJEBDMOFlangerFilter)
