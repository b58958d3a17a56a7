#pragma once
// Shared by the benchmarks that decode real files: ten minutes of a tone and a sweep encoded by
// ffmpeg (made once, kept in the temporary folder), and the decoding library started with the
// FLAC add-on and the built-in decoders registered.

#include "platform/bass/bass.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/sound/BASSAPI.h"
#include "shared/sound/JEB.Decoders.BASS.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace benchsound {

// Empty when ffmpeg could not make it.
inline std::filesystem::path TenMinutes(const char* ext, const char* codec) {
    const auto dir = std::filesystem::temp_directory_path() / "zolv-bench-decoders";
    std::filesystem::create_directories(dir);
    const auto p = dir / (std::string("ten-minutes.") + ext);
    if (!std::filesystem::exists(p)) {
        const std::string cmd =
            "ffmpeg -v quiet -y -f lavfi -i "
            "'aevalsrc=0.6*sin(440*2*PI*t)+0.2*sin(3000*2*PI*t*t/600)|0.5*sin(660*2*PI*t):s=44100:d=600' "
            "-c:a " +
            std::string(codec) + " '" + p.string() + "'";
        if (std::system(cmd.c_str()) != 0) return {};
    }
    return p;
}

inline bool StartDecoders() {
    static const bool ok = [] {
        if (!BASS_CheckInitialize()) return false;
        const auto addon = std::filesystem::path(ZOLV_BENCH_DIST) / "Plugins" / "bass_flac" / "bass_flac.so";
        if (!BASS_PluginLoad(addon.c_str(), 0)) return false;
        TJEBBASSLibrary::Instance().Register();
        return true;
    }();
    return ok;
}

// The package's start makes the file manager in a program; here each run has its own.
struct FileManagerScope {
    FileManagerScope() { TZOLVFileManager::CreateInstance(Core()); }
    ~FileManagerScope() { TZOLVFileManager::FreeInstance(); }
    FileManagerScope(const FileManagerScope&) = delete;
    FileManagerScope& operator=(const FileManagerScope&) = delete;
};

} // namespace benchsound
