#pragma once
// Endpoint helpers of the WASAPI output: IDs, friendly names, the default endpoint, and stream
// formats from the endpoint's wave-format records.

#include "platform/mmdevice/MMDevice.h"
#include "shared/sound/JEB.Types.h"

// IMMDevice.GetId; empty on failure.
UnicodeString GetDeviceID(IMMDevice* endpoint);
// The friendly name; "Unknown" when it cannot be read.
UnicodeString GetDeviceName(IMMDevice* endpoint);
// The friendly name of the endpoint with the ID, or the ID itself when there is none.
UnicodeString GetDeviceNameByID(IMMDeviceEnumerator* enumerator, const UnicodeString& id);
// Whether the ID is the default render endpoint's for the multimedia role.
bool IsDefaultDevice(IMMDeviceEnumerator* enumerator, const UnicodeString& id);
// The stream format of a plain or extensible record (float formats as sf32Float, 24 valid bits
// in 32 as sf24i32).
TJEBStreamFormat StreamFormatFromWave(const WAVEFORMATEX& wave);
