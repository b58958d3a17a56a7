/*
 * Runs a chain of sound filters over blocks of samples and lets filters be switched while it
 * plays. SetActive brackets its flag change with FilterActivating and FilterActivated; the manager
 * holds its stage lock between the two and copies the chain as it stood before. GetData then runs
 * the next non-empty block through both chains, joins the results and sets the old chain aside.
 * Notices raised inside a switch wait until the lock is released.
 */
#include "shared/sound/JEB.Filters.h"

#include "runtime/foundation/VUX.INI.h"
#include "shared/sound/JEB.Classes.h"
#include "shared/sound/JEB.Utils.h"

#include <algorithm>
#include <cstring>
#include <iterator>

std::unique_ptr<TJEBCustomFilter> TJEBCustomFilter::Create(TClass filterClass,
                                                           TJEBCustomFilterOwner* manager) {
    std::unique_ptr<TObject> object(filterClass ? filterClass->NewInstance() : nullptr);
    auto* filter = dynamic_cast<TJEBCustomFilter*>(object.get());
    // A null class gives no object and a wrong class fails the cast; both end here, with the
    // object still owned and so freed.
    if (!filter) throw EZOLVOutSystemException(u"Not a filter class");
    object.release();
    filter->manager_ = manager;
    return std::unique_ptr<TJEBCustomFilter>(filter);
}

void TJEBCustomFilter::AfterConstruction() {
    ResetToDefaults();
}

void TJEBCustomFilter::SetActive(bool value) {
    if (Active() == value) return;
    // Must come before the flag changes, as the manager copies the chain here with this filter
    // still in its old state. It also takes the lock that FilterActivated releases.
    if (manager_) manager_->FilterActivating(this);
    active_.store(value, std::memory_order_relaxed);
    DoActiveChanged();
    DoChanged(-1);
    if (manager_) manager_->FilterActivated(this);
}

void TJEBCustomFilter::DoActiveChanged() {
    // A state copy must keep the history just given to it; the flush is for a filter switched on
    // anew.
    if (Active() && !reinitializing_) Flush();
}

void TJEBCustomFilter::DoChanged(Integer code) {
    if (manager_) manager_->FilterChanged(this, code == -1 ? FilterID() : code);
}

void TJEBCustomFilter::SetFormat(Integer channels, Integer sampleRate) {
    if (channels == Channels() && sampleRate == SampleRate()) return;
    channels_.store(channels, std::memory_order_relaxed);
    sampleRate_.store(sampleRate, std::memory_order_relaxed);
    DoFormatChanged();
}

std::unique_ptr<TJEBCustomFilter> TJEBCustomFilter::SaveStateAndReinitialize() {
    std::unique_ptr<TJEBCustomFilter> copy = Create(ClassType(), nullptr);
    copy->reinitializing_ = true;
    // The format goes first, so that the copied state is written over whatever DoFormatChanged
    // sets up.
    copy->SetFormat(Channels(), SampleRate());
    DoSaveStateAndReinitialize(*copy);
    copy->SetActive(Active());
    copy->reinitializing_ = false;
    return copy;
}

void TJEBCustomFilter::ConfigLoad(TVUXIniFile& ini) {
    SetActive(ini.ReadBool(SoundOutSection, KeyStem(), false));
}

void TJEBCustomFilter::ConfigSave(TVUXIniFile& ini) {
    ini.WriteBool(SoundOutSection, KeyStem(), Active());
}

void TJEBCustomFilter::ResetToDefaults() {
    SetActive(false);
}

ZOLV_CLASS_IMPL(TJEBCustomFilter)

std::unique_ptr<TJEBCustomFilterList> TJEBCustomFilterList::SaveStateAndReinitialize() {
    auto list = std::make_unique<TJEBCustomFilterList>();
    for (const auto& f : items_)
        list->Add(f->SaveStateAndReinitialize());
    return list;
}

void TJEBCustomFilterList::ConfigLoad(TVUXIniFile& ini) {
    for (const auto& f : items_)
        f->ConfigLoad(ini);
}

void TJEBCustomFilterList::ConfigSave(TVUXIniFile& ini) {
    for (const auto& f : items_)
        f->ConfigSave(ini);
}

void TJEBCustomFilterList::Flush() {
    for (const auto& f : items_)
        f->Flush();
}

void TJEBCustomFilterList::SetFormat(Integer channels, Integer sampleRate) {
    for (const auto& f : items_)
        f->SetFormat(channels, sampleRate);
}

void TJEBCustomFilterList::Process(TJEBSamples& samples) {
    for (const auto& f : items_)
        if (f->Active()) f->Process(samples);
}

// --- Mixing helper

void JEBMixSamples(float* target, const float* source, Integer frames, bool add, TJEBVolume& volume,
                   Integer channels) {
    const std::size_t total = std::size_t(frames) * std::size_t(channels);
    if (!volume.Fading()) {
        const float v = volume.Value();
        if (add) {
            // Adding silence changes nothing; without add the target must still be written.
            if (volume.Silent()) return;
            for (std::size_t i = 0; i < total; ++i)
                target[i] += source[i] * v;
        } else if (!volume.NotUnity()) {
            if (target != source) std::memmove(target, source, total * sizeof(float));
        } else {
            for (std::size_t i = 0; i < total; ++i)
                target[i] = source[i] * v;
        }
        return;
    }
    for (Integer f = 0; f < frames; ++f) {
        // One volume for the whole frame, so that a fade leaves the balance between the channels
        // as it is.
        const float v = volume.Value();
        for (Integer c = 0; c < channels; ++c, ++target, ++source)
            *target = add ? *target + *source * v : *source * v;
        volume.FadingCalculateNextValue();
    }
}

// --- TJEBCustomDSPManager

TJEBCustomDSPManager::TJEBCustomDSPManager() = default;
TJEBCustomDSPManager::~TJEBCustomDSPManager() = default;

TJEBCustomFilter* TJEBCustomDSPManager::Register(TClass filterClass) {
    std::unique_ptr<TJEBCustomFilter> filter = TJEBCustomFilter::Create(filterClass, this);
    TJEBCustomFilter* result = filter.get();
    TVUXLockGuard guard(lock_);
    // Until a format is known there is nothing to set; SafeFormatChanged reaches the filter later
    // through the list.
    if (format_.Channels > 0) result->SetFormat(format_.Channels, format_.SampleRate);
    filters_.Add(std::move(filter));
    return result;
}

void TJEBCustomDSPManager::GetData(TJEBSamples& samples) {
    TVUXLockGuard guard(lock_);
    if (!source_ || samples.Count() > 0) return;
    source_->GetData(samples);
    const Integer n = samples.Count();
    // An empty block leaves previous_ waiting, so the cross-fade falls on a block with samples.
    if (n == 0) return;
    if (!previous_) {
        filters_.Process(samples);
        return;
    }
    if (!copy_ || copy_->Channels() != samples.Channels() || copy_->Capacity() < n)
        copy_ = std::make_unique<TJEBSamples>(samples.Channels(), std::max(n, samples.Capacity()));
    copy_->Flush(false);
    Integer copied = n;
    copy_->LoadFrom(samples.Items(), copied);
    previous_->Process(*copy_);
    filters_.Process(samples);
    SafeCrossFadeSamples(samples, *copy_);
    // Freed by the next switch, off this thread.
    if (!retired_)
        retired_ = std::move(previous_);
    else
        previous_.reset();
}

void TJEBCustomDSPManager::SafeCrossFadeSamples(TJEBSamples& block, const TJEBSamples& copy) {
    const Integer n = std::min(block.Count(), copy.Count());
    const Integer channels = block.Channels();
    // With 2048 frames c is 512 and b is 1024: the old chain plays frames 0 to 511 at full level
    // and fades out by 1023, the new one fades in from 1024 to 1535 and then plays unscaled. The
    // two follow one another and are never summed.
    const Integer c = std::min(n / 2, Integer(512));
    const Integer b = n - 2 * c;
    float* out = block.Items();
    const float* old = copy.Items();
    // Fewer than two frames give c = 0, which must not be divided by.
    const float step = c > 0 ? 1.0f / float(c) : 0.0f;
    for (Integer f = 0; f < b; ++f) {
        const float g = f < b - c ? 1.0f : float(b - f) * step;
        for (Integer k = 0; k < channels; ++k)
            out[f * channels + k] = old[f * channels + k] * g;
    }
    for (Integer f = b; f < b + c; ++f) {
        const float g = float(f - b) * step;
        for (Integer k = 0; k < channels; ++k)
            out[f * channels + k] *= g;
    }
}

void TJEBCustomDSPManager::FilterActivating(TJEBCustomFilter*) {
    lock_.Enter();
    if (switchDepth_++ == 0) switcher_.store(GetCurrentThreadId(), std::memory_order_relaxed);
    // Frees the chain the last cross-fade used, on this thread, and empties the slot for GetData
    // to fill again.
    retired_.reset();
    // If no block has come since an earlier switch, its copy stays: it is the chain last heard,
    // and the next block fades from it straight to the newest settings.
    if (!previous_) previous_ = filters_.SaveStateAndReinitialize();
}

void TJEBCustomDSPManager::FilterActivated(TJEBCustomFilter*) {
    Integer codes[16];
    Integer count = 0;
    // Only the outermost switch reports. The codes move to a local array under the lock, since
    // another switch may refill deferred_ once it is released.
    if (--switchDepth_ == 0) {
        switcher_.store(0, std::memory_order_relaxed);
        count = deferredCount_;
        std::copy(deferred_, deferred_ + count, codes);
        deferredCount_ = 0;
    }
    lock_.Leave();
    for (Integer i = 0; i < count; ++i)
        if (OnChange) OnChange(this, codes[i]);
}

void TJEBCustomDSPManager::FilterChanged(TJEBCustomFilter*, Integer code) {
    // A thread finds its own id here only while it is itself inside a switch, so other threads
    // take the direct path below.
    if (switcher_.load(std::memory_order_relaxed) == GetCurrentThreadId()) {
        // Inside a switch, under the stage lock: reported once it is released.
        if (std::find(deferred_, deferred_ + deferredCount_, code) == deferred_ + deferredCount_ &&
            deferredCount_ < Integer(std::size(deferred_)))
            deferred_[deferredCount_++] = code;
        return;
    }
    if (OnChange) OnChange(this, code);
}

void TJEBCustomDSPManager::SafeFlush() {
    TJEBDataTransmitter::SafeFlush();
    // The next block must not fade from sound that came before the flush.
    previous_.reset();
    retired_.reset();
    filters_.Flush();
}

void TJEBCustomDSPManager::SafeFormatChanged() {
    TJEBDataTransmitter::SafeFormatChanged();
    filters_.SetFormat(format_.Channels, format_.SampleRate);
    // A state copy of the old format cannot be cross-faded into the new one.
    previous_.reset();
    // Made ahead, so that GetData need not allocate at a switch for blocks of up to 4096 frames.
    if (format_.Channels > 0) copy_ = std::make_unique<TJEBSamples>(format_.Channels, 4096);
}

ZOLV_CLASS_IMPL(TJEBCustomDSPManager)
