#pragma once
// Reverb, echo, chorus and flanger of the DSP chain, each hosting a media object (the platform
// layer's in-place effects) set up for 32-bit float frames of the stream's format. Each has one
// user value 0..1 that is mapped onto the effect's parameter record; value 0 switches it off.
// A media object that cannot be made or set up leaves its effect silent: the frames pass as
// they are.
//
// Threading story (see JEB.Filters.h): the media object is made, replaced and run by the thread
// that pulls samples (at format changes; Process and Flush per block). SetValue may come from
// any thread: it hands the new record to the media object's parameter interface, which takes
// it up at its next block. The parameter interface pointer is guarded by a lock that only
// SetValue and the rare set-up take; the block path takes none.

#include "platform/dmo/DSoundFX.h"
#include "runtime/foundation/VUX.Threading.h"
#include "shared/sound/JEB.Filters.h"

#include <atomic>

class TJEBDMOCustomFilter : public TJEBCustomFilter {
    ZOLV_CLASS(TJEBDMOCustomFilter, TJEBCustomFilter)
public:
    using TJEBCustomFilter::TJEBCustomFilter;
    ~TJEBDMOCustomFilter() override;

    // Whether a media object is set up (and the frames are processed).
    bool Ready() const { return bool(inPlace_); }
    IMediaObject* MediaObject() const { return mediaObject_.Get(); }

    void Flush() override;
    void Process(TJEBSamples& samples) override;

protected:
    // Makes the media object for the current format.
    virtual void Initialize() = 0;
    // Creates the object of clsid, asks it for the parameter interface iid (into params) and the
    // in-place interface, and sets its input and output types. On any failure everything is
    // released and false is returned.
    virtual bool DoInitialize(const TCLSID& clsid, const TIID& iid, ComPtr<IUnknown>& params);
    // Hands the current value to the media object.
    virtual void UpdateParams() = 0;
    void DoFormatChanged() override;
    void DoSaveStateAndReinitialize(TJEBCustomFilter& target) override;

    // Guards the parameter interface against SetValue from another thread.
    TVUXCriticalSection paramsLock_;
    ComPtr<IUnknown> params_;

private:
    ComPtr<IMediaObject> mediaObject_;
    ComPtr<IMediaObjectInPlace> inPlace_;
    WAVEFORMATEX format_{};
};

class TJEBDMOCustomSimpleFilter : public TJEBDMOCustomFilter {
    ZOLV_CLASS(TJEBDMOCustomSimpleFilter, TJEBDMOCustomFilter)
public:
    using TJEBDMOCustomFilter::TJEBDMOCustomFilter;

    float Value() const { return value_.load(std::memory_order_relaxed); }
    // Clamped to 0..1; on exactly when not 0.
    void SetValue(float value);

    // The value under the key stem (the active flag follows it).
    void ConfigLoad(TVUXIniFile& ini) override;
    void ConfigSave(TVUXIniFile& ini) override;
    void ResetToDefaults() override;

protected:
    bool DoInitialize(const TCLSID& clsid, const TIID& iid, ComPtr<IUnknown>& params) override;
    void DoSaveStateAndReinitialize(TJEBCustomFilter& target) override;
    // SetAllParameters of the interface I with the record, under the parameter lock.
    template <class I, class R> void SetParameters(const R& record) {
        TVUXLockGuard guard(paramsLock_);
        if (auto p = params_.As<I>()) p->SetAllParameters(&record);
    }

private:
    std::atomic<float> value_{0};
};

class TJEBDMOReverbFilter : public TJEBDMOCustomSimpleFilter {
    ZOLV_CLASS(TJEBDMOReverbFilter, TJEBDMOCustomSimpleFilter)
public:
    using TJEBDMOCustomSimpleFilter::TJEBDMOCustomSimpleFilter;
    Integer FilterID() const override { return 8; }
    // Reverb time value x 1000 ms (at least 0.001 ms), full input and reverb levels, dark highs.
    static DSFXWavesReverb Parameters(float value);

protected:
    void Initialize() override;
    void UpdateParams() override;
};

class TJEBDMOEchoFilter : public TJEBDMOCustomSimpleFilter {
    ZOLV_CLASS(TJEBDMOEchoFilter, TJEBDMOCustomSimpleFilter)
public:
    using TJEBDMOCustomSimpleFilter::TJEBDMOCustomSimpleFilter;
    Integer FilterID() const override { return 9; }
    // Wet/dry mix value x 30 + 10, no feedback; the zero delays leave the effect's own (500 ms).
    static DSFXEcho Parameters(float value);

protected:
    void Initialize() override;
    void UpdateParams() override;
};

class TJEBDMOChorusFilter : public TJEBDMOCustomSimpleFilter {
    ZOLV_CLASS(TJEBDMOChorusFilter, TJEBDMOCustomSimpleFilter)
public:
    using TJEBDMOCustomSimpleFilter::TJEBDMOCustomSimpleFilter;
    Integer FilterID() const override { return 10; }
    // Oscillator frequency value x 10 Hz; 16 ms delay, 10 % depth, 25 % feedback, 90 degrees.
    static DSFXChorus Parameters(float value);

protected:
    void Initialize() override;
    void UpdateParams() override;
};

class TJEBDMOFlangerFilter : public TJEBDMOCustomSimpleFilter {
    ZOLV_CLASS(TJEBDMOFlangerFilter, TJEBDMOCustomSimpleFilter)
public:
    using TJEBDMOCustomSimpleFilter::TJEBDMOCustomSimpleFilter;
    Integer FilterID() const override { return 11; }
    // Depth value x 100 %; 2 ms delay, -50 % feedback, 0.25 Hz, both sides in phase.
    static DSFXFlanger Parameters(float value);

protected:
    void Initialize() override;
    void UpdateParams() override;
};
