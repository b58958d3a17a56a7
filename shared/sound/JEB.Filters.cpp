#include "shared/sound/JEB.Filters.h"

#include "runtime/foundation/VUX.INI.h"
#include "shared/sound/JEB.Utils.h"

std::unique_ptr<TJEBCustomFilter> TJEBCustomFilter::Create(TClass filterClass,
                                                           TJEBCustomFilterOwner* manager) {
    std::unique_ptr<TObject> object(filterClass ? filterClass->NewInstance() : nullptr);
    auto* filter = dynamic_cast<TJEBCustomFilter*>(object.get());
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
    if (manager_) manager_->FilterActivating(this);
    active_.store(value, std::memory_order_relaxed);
    DoActiveChanged();
    DoChanged(-1);
    if (manager_) manager_->FilterActivated(this);
}

void TJEBCustomFilter::DoActiveChanged() {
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
