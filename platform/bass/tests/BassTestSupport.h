#pragma once
// Shared by the decoding library's tests: set-up with the shipped add-ons, user-file
// callbacks, reference decodes by ffmpeg and float comparisons.

#include "platform/bass/bass.h"
#include "testing/TestSupport.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace basstest {

namespace zt = zolv::testing;

// Initialises once and loads the FFmpeg-backed add-ons from the build's Plugins folder.
void EnsureInit();
std::filesystem::path AddonPath(const char* name);

// A file read through the user callbacks; counts how often the library closes it.
struct UserFile {
    FILE* f = nullptr;
    int closes = 0;
    static void Close(void* u);
    static QWORD Length(void* u);
    static DWORD Read(void* buf, DWORD n, void* u);
    static BOOL Seek(QWORD off, void* u);
};
extern const BASS_FILEPROCS kProcs;

HSTREAM Open(const std::filesystem::path& p, DWORD flags, UserFile& uf);
std::string DecodeAll(HSTREAM h);
std::string Reference(const std::filesystem::path& p, const char* fmt = "f32le");
void Make(const std::vector<std::string>& argv);
std::filesystem::path StereoWav(const std::filesystem::path& dir, const char* codec, const char* name,
                                int rate = 44100);
float MaxDiff(const std::string& a, const std::string& b, size_t n);

// A 16-bit PCM WAV of interleaved samples.
std::string WavBytes(const std::vector<int16_t>& samples, int channels, int rate);

} // namespace basstest
