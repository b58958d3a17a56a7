#pragma once
// Shared by the decoder tests: the library started with its shipped add-ons and the built-in
// decoders registered, opens through the decoder manager, whole decodes, ffmpeg's and
// ffprobe's view of a file.

#include "shared/sound/JEB.Decoders.h"
#include "shared/sound/tests/SoundTestSupport.h"
#include "testing/TestSupport.h"
#include "zolv/apiWrappers.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace soundtest {

// The ThreadSanitizer pass runs a few formats only: the threads and locks are the same for all,
// and the codecs are slow under its instrumentation.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool kUnderThreadSanitizer = true;
#else
inline constexpr bool kUnderThreadSanitizer = false;
#endif

// The process's file manager (the package's start makes it in the programs).
void EnsureFileManager();
// Starts the library, loads the add-ons from the build's Plugins folder (the add-on plug-ins'
// job in the program) and registers the built-in decoders with the core.
void EnsureDecoders();

struct Opened {
    TJEBErrorLog log;
    ComPtr<IZOLVAudioDecoder> decoder;
    HRESULT result = E_FAIL;
};
// Through the process-wide manager; cacheMegabytes as the player's file cache setting.
void OpenFile(const std::filesystem::path& file, Opened& out, Integer cacheMegabytes = 0);

// Every byte up to the end, read in pieces of a size no frame divides.
std::string ReadAll(IZOLVAudioDecoder* decoder);
std::string ReadSome(IZOLVAudioDecoder* decoder, Integer count);

// ffmpeg's decode of the first audio stream ("f32le", "s16le", "u8").
std::string FfmpegDecode(const std::filesystem::path& file, const char* format = "f32le");
// ffprobe's entries of the first audio stream (codec_name, sample_rate, channels,
// bits_per_raw_sample, duration_ts, time_base …).
std::map<std::string, std::string> Probe(const std::filesystem::path& file);

// A 16-bit stereo WAV of two tones and a sweep.
std::string StereoWav16(int rate, int frames);

// File information that keeps what it is given.
class TRecordedInfo : public TInterfacedObject, public IZOLVFileInfo {
    ZOLV_INTERFACES(TInterfacedObject, IZOLVPropertyList, IZOLVFileInfo)
public:
    std::map<Integer, double> numbers;
    std::map<Integer, UnicodeString> texts;
    HRESULT Assign(IZOLVFileInfo*) noexcept override { return E_NOTIMPL; }
    HRESULT Clone(IZOLVFileInfo**) noexcept override { return E_NOTIMPL; }
    void BeginUpdate() noexcept override {}
    void EndUpdate() noexcept override {}
    HRESULT Reset() noexcept override { return S_OK; }
    HRESULT GetValueAsFloat(Integer, double*) noexcept override { return E_NOTIMPL; }
    HRESULT GetValueAsInt32(Integer, Integer*) noexcept override { return E_NOTIMPL; }
    HRESULT GetValueAsInt64(Integer, Int64*) noexcept override { return E_NOTIMPL; }
    HRESULT GetValueAsObject(Integer, const TGUID&, void**) noexcept override { return E_NOTIMPL; }
    HRESULT SetValueAsFloat(Integer id, double v) noexcept override { return Keep(id, v); }
    HRESULT SetValueAsInt32(Integer id, Integer v) noexcept override { return Keep(id, v); }
    HRESULT SetValueAsInt64(Integer id, Int64 v) noexcept override { return Keep(id, double(v)); }
    HRESULT SetValueAsObject(Integer id, IUnknown* o) noexcept override {
        ComPtr<IZOLVString> s;
        if (o && SUCCEEDED(o->QueryInterface(IZOLVString::IID, s.ReleaseAndGetAddressOf())))
            texts[id] = IZOLVStringToString(s.Get());
        return S_OK;
    }

private:
    HRESULT Keep(Integer id, double v) {
        numbers[id] = v;
        return S_OK;
    }
};

void RunOk(const std::vector<std::string>& argv);
float MaxFloatDiff(const std::string& a, const std::string& b);

} // namespace soundtest
