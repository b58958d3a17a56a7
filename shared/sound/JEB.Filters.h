#pragma once
// The base of the sound effects that the DSP stage runs over every block of float frames, and
// the ordered list of them. A filter knows its owner (the DSP stage) only through
// TJEBCustomFilterOwner: it tells the owner before and after it is switched on or off (so the
// owner can keep the chain as it was and cross-fade into the new one) and reports every change
// of its settings with its change code.
//
// Threading story: Process, Flush, SetFormat and the format change run in the thread that pulls
// samples, under the owner's stage lock. Parameter setters may come from any thread: they store
// values in atomics (and recompute coefficients from them), and the processing thread takes them
// up at its next block, so the block path neither waits nor allocates. Switching a filter
// (SetActive) and SaveStateAndReinitialize move running state between filters: the owner calls
// them under its stage lock.

#include "platform/rtl/Delegates.h"
#include "platform/rtl/Object.h"
#include "shared/sound/JEB.Data.h"
#include "shared/sound/JEB.Samples.h"
#include "shared/sound/JEB.Types.h"

#include <atomic>
#include <memory>
#include <vector>

class TJEBCustomFilter;
class TVUXIniFile;

class TJEBCustomFilterOwner {
public:
    // Before a filter's active flag changes.
    virtual void FilterActivating(TJEBCustomFilter* filter) = 0;
    virtual void FilterActivated(TJEBCustomFilter* filter) = 0;
    virtual void FilterChanged(TJEBCustomFilter* filter, Integer code) = 0;

protected:
    ~TJEBCustomFilterOwner() = default;
};

class TJEBCustomFilter : public TObject {
    ZOLV_CLASS(TJEBCustomFilter, TObject)
    ZOLV_CREATE_WITH_RTL_NEW
public:
    explicit TJEBCustomFilter(TJEBCustomFilterOwner* manager = nullptr) : manager_(manager) {}
    // A filter of the class (a descendant) owned by manager, reset to its defaults.
    static std::unique_ptr<TJEBCustomFilter> Create(TClass filterClass, TJEBCustomFilterOwner* manager);
    void AfterConstruction() override;

    bool Active() const { return active_.load(std::memory_order_relaxed); }
    Integer Channels() const { return channels_.load(std::memory_order_relaxed); }
    Integer SampleRate() const { return sampleRate_.load(std::memory_order_relaxed); }
    TJEBCustomFilterOwner* Manager() const { return manager_; }
    bool Reinitializing() const { return reinitializing_; }

    void SetActive(bool value);
    void SetFormat(Integer channels, Integer sampleRate);
    // A copy of this filter without owner that carries on from its state (the chain as it was
    // before a switch).
    std::unique_ptr<TJEBCustomFilter> SaveStateAndReinitialize();

    // The active flag under the key stem (the class name less "TJEB") in "ZOLVSoundOut".
    virtual void ConfigLoad(TVUXIniFile& ini);
    virtual void ConfigSave(TVUXIniFile& ini);
    // Forgets the history (tails, envelopes).
    virtual void Flush() {}
    virtual void ResetToDefaults();
    virtual void Process(TJEBSamples& samples) = 0;
    // The change code reported to the owner.
    virtual Integer FilterID() const = 0;

protected:
    // Default: a filter that becomes active starts without history.
    virtual void DoActiveChanged();
    // Code -1 stands for FilterID.
    virtual void DoChanged(Integer code = -1);
    virtual void DoFormatChanged() {}
    // Copies settings and running state into a fresh instance of the same class.
    virtual void DoSaveStateAndReinitialize(TJEBCustomFilter& target) {}

    UnicodeString KeyStem() const { return SoundOutGetValueName(this); }

private:
    std::atomic<bool> active_{false};
    std::atomic<Integer> channels_{0};
    TJEBCustomFilterOwner* manager_;
    std::atomic<Integer> sampleRate_{0};
    bool reinitializing_ = false;
};

// Filters in processing order, owned.
class TJEBCustomFilterList {
public:
    void Add(std::unique_ptr<TJEBCustomFilter> filter) { items_.push_back(std::move(filter)); }
    Integer Count() const { return Integer(items_.size()); }
    TJEBCustomFilter* operator[](Integer i) const { return items_[std::size_t(i)].get(); }

    std::unique_ptr<TJEBCustomFilterList> SaveStateAndReinitialize();
    void ConfigLoad(TVUXIniFile& ini);
    void ConfigSave(TVUXIniFile& ini);
    void Flush();
    void SetFormat(Integer channels, Integer sampleRate);
    // Every active filter's Process, in order.
    void Process(TJEBSamples& samples);

private:
    std::vector<std::unique_ptr<TJEBCustomFilter>> items_;
};

class TJEBVolume;

// Adds source x volume to target (add), or writes it (plain copy when the volume is at unity);
// the volume's fade advances after every frame.
void JEBMixSamples(float* target, const float* source, Integer frames, bool add, TJEBVolume& volume,
                   Integer channels);

using TJEBFilterChangedEvent = TDelegate<void(TObject* Sender, Integer Code)>;

// The DSP stage: pulls a block from its source and runs the filters over it in place. Switching
// a filter on or off while playing makes the next block run twice, through the chain as it was
// (a state copy taken at the switch) and as it is now, and cross-fades between the two inside
// that block, so a switch never clicks.
//
// Threading story: GetData, Flush and the format change run on the pulling thread under the
// stage lock. A switch (SetActive of a filter, any thread) holds the stage lock from
// FilterActivating to FilterActivated: the state copy moves running state, and the block after
// the switch must see the copy and the new flag together. Change notices raised during a switch
// are fired after the lock is released, so a handler never runs under the stage lock; other
// parameter changes notify at once on the setter's thread. The used chain is freed on the next
// switch's thread (or by a flush), never on the pulling thread.
class TJEBCustomDSPManager : public TJEBDataTransmitter, public TJEBCustomFilterOwner {
    ZOLV_CLASS(TJEBCustomDSPManager, TJEBDataTransmitter)
public:
    TJEBCustomDSPManager();
    ~TJEBCustomDSPManager() override;

    TJEBCustomFilterList& Filters() { return filters_; }
    // The chain as it was before a switch that no block has used yet.
    bool HasPreviousChain() const { return previous_ != nullptr; }
    TJEBFilterChangedEvent OnChange;

    // A filter of the class owned by this manager, appended to the chain.
    TJEBCustomFilter* Register(TClass filterClass);
    template <class T> T* Register() { return static_cast<T*>(Register(ClassOf<T>())); }

    void ConfigLoad(TVUXIniFile& ini) { filters_.ConfigLoad(ini); }
    void ConfigSave(TVUXIniFile& ini) { filters_.ConfigSave(ini); }
    // Processes only into an empty block.
    void GetData(TJEBSamples& samples) override;

    void FilterActivating(TJEBCustomFilter* filter) override;
    void FilterActivated(TJEBCustomFilter* filter) override;
    void FilterChanged(TJEBCustomFilter* filter, Integer code) override;

protected:
    void SafeFlush() override;
    void SafeFormatChanged() override;
    // The old chain's copy fades out over the end of its part, the new chain's block fades in.
    void SafeCrossFadeSamples(TJEBSamples& block, const TJEBSamples& copy);

private:
    TJEBCustomFilterList filters_;
    std::unique_ptr<TJEBCustomFilterList> previous_; // under the stage lock
    std::unique_ptr<TJEBCustomFilterList> retired_;  // under the stage lock
    std::unique_ptr<TJEBSamples> copy_;              // under the stage lock
    // The thread inside a switch (0 when none) and the codes it raised meanwhile.
    std::atomic<DWORD> switcher_{0};
    Integer switchDepth_ = 0;
    Integer deferredCount_ = 0;
    Integer deferred_[16] = {};
};
