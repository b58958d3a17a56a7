#pragma once
// What the library-backed encoders share: binding a codec library's functions at run time, the
// integer form of the samples the lossless codecs take, and the tag texts of a record as
// Vorbis comments.

#include "platform/win/WinTypes.h"
#include "shared/sound/JEB.Types.h"

#include <string>
#include <utility>
#include <vector>

class TNUQCustomFileInfo;

// The libraries of one codec, loaded once. Sonames go through the system's library search
// (never the current folder); a path must be absolute.
class TJEBEncoderLibrary {
public:
    TJEBEncoderLibrary() = default;
    ~TJEBEncoderLibrary() { Unload(); }
    TJEBEncoderLibrary(const TJEBEncoderLibrary&) = delete;
    TJEBEncoderLibrary& operator=(const TJEBEncoderLibrary&) = delete;

    // False (and nothing kept loaded) when any library is missing.
    bool Load(std::initializer_list<UnicodeString> names);
    // Looks the name up in every loaded library; false when none has it.
    bool Bind(void*& target, const char* name);
    template <class F> bool Bind(F*& target, const char* name) {
        void* p = nullptr;
        const bool ok = Bind(p, name);
        target = reinterpret_cast<F*>(p);
        return ok;
    }
    void Unload();
    bool Loaded() const { return !modules_.empty(); }

private:
    std::vector<HMODULE> modules_;
};

// The libraries of the codec whose functions TApi (a record of function pointers) holds, one for
// the process.
template <class TApi> TJEBEncoderLibrary& EncoderLibrary() {
    static TJEBEncoderLibrary library;
    return library;
}

// Forgets the codec's bound functions and unloads its libraries.
template <class TApi> void EncoderUnbind(TApi& api) {
    api = {};
    EncoderLibrary<TApi>().Unload();
}

// count samples (not frames) as 32-bit integers at the source's own scale: 8-bit less 128,
// 16- and 24-bit sign-extended, 32-bit as they are, floats to the full 32-bit range.
void EncoderSamplesToInt32(const void* data, Integer count, TJEBSampleFormat format, Integer* out);

// The record's non-empty texts as "NAME" / UTF-8 value pairs in the order the FLAC encoder
// (flacNames) or the Vorbis encoder writes them.
std::vector<std::pair<std::string, std::string>> EncoderVorbisComments(TNUQCustomFileInfo* info,
                                                                       bool flacNames);
