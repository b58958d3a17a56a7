#pragma once
// What the sound displays and the visuals provider say to each other: the provider hands every
// visual client the analysis record about thirty times a second and tells it when the embedded
// visualization comes, goes or changes; a display that shows the visualization draws it through
// the provider's image service and passes clicks back.

#include "shared/skins/binding/RUK.Binding.h"
#include "zolv/apiVisuals.h"

// Which spectrum or waveform a display shows: ssCommon is the both-channels spectrum (for the
// waveform the larger of the two channels). Scoped: ssLeft and ssRight are also shift-state names.
enum class TRUKSignalSource { ssCommon, ssLeft, ssRight };
ZOLV_DECLARE_ENUM_TYPE(TRUKSignalSource);

struct IRUKBindingVisualClient : IUnknown {
    ZOLV_INTERFACE(IRUKBindingVisualClient, "{3307FDB1-EFE0-4A13-BA64-BB093C17A32B}")
    virtual void VisualDataChanged(const TZOLVVisualData& data) = 0;
    // The provider is about to switch from one visualization to another.
    virtual void VisualSourceChanging() = 0;
    // A visualization became active (true) or none is left (false).
    virtual void VisualSourceSwitched(bool active) = 0;
    // Whether more records still change what it shows where it is seen: any record while they
    // carry sound, silent ones (nothing plays) while what it shows dies away. The provider's
    // timer rests once no display wants any, so nothing wakes while nothing changes.
    virtual bool VisualWantsFrames(bool silent) = 0;
};

// Wakes the visuals providers of the process (a display painted again may want records).
void rukVisualProvidersWake();

// Served alongside IRUKBindingServiceImage by the same object.
struct IRUKBindingVisualService : IUnknown {
    ZOLV_INTERFACE(IRUKBindingVisualService, "{BADF7BD8-E8EA-491D-A9F0-214F1DDCA263}")
    virtual void VisualDoubleClick() = 0;
    // x and y relative to the display's size (0 … 1).
    virtual void VisualSourceClick(double x, double y, TMouseButton button) = 0;
};

// The spectrum of a source: left, right or both channels.
inline const TZOLVVisualDataSpectrum& rukVisualSpectrum(const TZOLVVisualData& data,
                                                        TRUKSignalSource source) {
    return data.Spectrum[source == TRUKSignalSource::ssLeft    ? 0
                         : source == TRUKSignalSource::ssRight ? 1
                                                               : 2];
}
