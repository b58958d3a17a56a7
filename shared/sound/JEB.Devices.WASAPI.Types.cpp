/*
 * Reads the ID, name and format of WASAPI endpoints. The helpers pass no error codes on: a failed
 * call gives a fallback result, such as an empty ID. Strings that COM allocates are copied into a
 * UnicodeString and freed here.
 */
#include "shared/sound/JEB.Devices.WASAPI.Types.h"

#include <cstring>

UnicodeString GetDeviceID(IMMDevice* endpoint) {
    LPWSTR id = nullptr;
    if (!endpoint || FAILED(endpoint->GetId(&id)) || !id) return {};
    UnicodeString result(id);
    CoTaskMemFree(id);
    return result;
}

UnicodeString GetDeviceName(IMMDevice* endpoint) {
    ComPtr<IPropertyStore> store;
    if (!endpoint || FAILED(endpoint->OpenPropertyStore(STGM_READ, store.Out())) || !store) return u"Unknown";
    PROPVARIANT value;
    PropVariantInit(&value);
    UnicodeString result = u"Unknown";
    if (SUCCEEDED(store->GetValue(PKEY_Device_FriendlyName, &value)) && value.vt == VT_LPWSTR &&
        value.pwszVal)
        result = value.pwszVal;
    PropVariantClear(&value);
    return result;
}

UnicodeString GetDeviceNameByID(IMMDeviceEnumerator* enumerator, const UnicodeString& id) {
    ComPtr<IMMDevice> endpoint;
    // An endpoint that is found but has no readable name gives "Unknown"; the ID is returned only
    // when the lookup itself fails.
    if (enumerator && SUCCEEDED(enumerator->GetDevice(id.c_str(), endpoint.Out())) && endpoint)
        return GetDeviceName(endpoint.Get());
    return id;
}

bool IsDefaultDevice(IMMDeviceEnumerator* enumerator, const UnicodeString& id) {
    ComPtr<IMMDevice> endpoint;
    if (!enumerator || FAILED(enumerator->GetDefaultAudioEndpoint(eRender, eMultimedia, endpoint.Out())))
        return false;
    return GetDeviceID(endpoint.Get()) == id;
}

TJEBStreamFormat StreamFormatFromWave(const WAVEFORMATEX& wave) {
    bool isFloat = wave.wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
    WORD valid = wave.wBitsPerSample;
    // The extensible record is the 18-byte WAVEFORMATEX plus 22 bytes, so cbSize must promise
    // those before the copy reads all 40.
    if (wave.wFormatTag == WAVE_FORMAT_EXTENSIBLE && wave.cbSize >= 22) {
        WAVEFORMATEXTENSIBLE ext;
        std::memcpy(static_cast<void*>(&ext), &wave, sizeof ext);
        isFloat = ext.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
        valid = ext.wValidBitsPerSample;
    }
    // The container size picks the format, and the valid bits matter only at 32: 24 of them give
    // sf24i32, 32 give sf32Int.
    TJEBSampleFormat format;
    if (isFloat && wave.wBitsPerSample == 32)
        format = sf32Float;
    else if (wave.wBitsPerSample == 32)
        format = valid == 24 ? sf24i32 : sf32Int;
    else if (wave.wBitsPerSample == 8 || wave.wBitsPerSample == 16 || wave.wBitsPerSample == 24)
        format = CreateSampleFormat(wave.wBitsPerSample);
    else
        return SoundOutNullFormat;
    return TJEBStreamFormat::Create(format, wave.nChannels, Integer(wave.nSamplesPerSec));
}
