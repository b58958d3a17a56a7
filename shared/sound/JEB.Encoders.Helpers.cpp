/*
 * Supplies the pieces that codec wrappers share: loading libraries and looking up their functions,
 * widening PCM samples to 32-bit integers, and turning a record's tags into Vorbis comment pairs.
 * A wrapper loads its libraries first and binds functions after that. Bound pointers are valid
 * only while the libraries stay loaded, so whoever unloads them must also clear its pointers, as
 * EncoderUnbind does.
 */
#include "shared/sound/JEB.Encoders.Helpers.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/Modules.h"
#include "runtime/audioinfo/NUQ.AudioTypes.h"
#include "runtime/audioinfo/NUQ.FileInfo.h"
#include "shared/sound/JEB.DataAdapter.h"

// Names are a set that must all load, not alternatives; a caller with a fallback name calls Load
// again. Libraries from an earlier call are released first, so pointers bound from them become
// invalid.
bool TJEBEncoderLibrary::Load(std::initializer_list<UnicodeString> names) {
    Unload();
    for (const UnicodeString& name : names) {
        HMODULE module = LoadLibraryW(reinterpret_cast<LPCWSTR>(name.c_str()));
        if (!module) {
            Unload();
            return false;
        }
        modules_.push_back(module);
    }
    return true;
}

// Libraries are searched in load order and the first match wins. On failure target is null, not
// its old value.
bool TJEBEncoderLibrary::Bind(void*& target, const char* name) {
    target = nullptr;
    for (HMODULE module : modules_)
        if (FARPROC p = GetProcAddress(module, name)) {
            target = reinterpret_cast<void*>(p);
            return true;
        }
    return false;
}

void TJEBEncoderLibrary::Unload() {
    // Released in reverse load order, so a library goes before those loaded ahead of it that it
    // may depend on.
    for (auto it = modules_.rbegin(); it != modules_.rend(); ++it)
        FreeLibrary(*it);
    modules_.clear();
}

// The caller provides room for count integers in out. Two 16-bit stereo frames are count 4: 8
// bytes read, 4 integers written.
void EncoderSamplesToInt32(const void* data, Integer count, TJEBSampleFormat format, Integer* out) {
    const Byte* p = static_cast<const Byte*>(data);
    const Integer step = SampleFormatToBytes(format);
    for (Integer i = 0; i < count; ++i, p += step)
        out[i] = SampleLoadTo32BitAlignedInteger(p, format);
}

std::vector<std::pair<std::string, std::string>> EncoderVorbisComments(TNUQCustomFileInfo* info,
                                                                       bool flacNames) {
    std::vector<std::pair<std::string, std::string>> result;
    if (!info) return result;
    // Skips empty values, so a tag the record lacks yields no pair at all.
    const auto add = [&](const char* name, const UnicodeString& value) {
        if (!value.empty()) result.emplace_back(name, U8(value));
    };
    if (info->GetBPM() > 0) add("BPM", IntToStr(info->GetBPM()));
    // The two name sets differ in spelling as well as order, such as "AlbumArtist" against "Album
    // Artist" and "DiscTotal" against "TotalDiscs". The cue sheet goes out only with the FLAC
    // names.
    if (flacNames) {
        add("AlbumArtist", info->GetAlbumArtist());
        add("DiscTotal", info->GetDiskTotal());
        add("TrackTotal", info->GetTrackTotal());
        add("Album", info->GetAlbum());
    } else {
        add("Album", info->GetAlbum());
        add("Album Artist", info->GetAlbumArtist());
    }
    add("Artist", info->GetArtist());
    add("Comment", info->GetComment());
    add("Composer", info->GetComposer());
    add("Copyright", info->GetCopyright());
    add("Date", info->GetDate());
    add("DiscNumber", info->GetDiskNumber());
    if (!flacNames) add("TotalDiscs", info->GetDiskTotal());
    add("Genre", info->GetGenre());
    add("Lyrics", info->GetLyrics());
    if (flacNames) {
        add("Organization", info->GetPublisher());
        add("Title", info->GetTitle());
        add("TrackNumber", info->GetTrackNumber());
        add("Url", info->GetLink());
        add("CueSheet", info->GetCueSheet());
    } else {
        add("Title", info->GetTitle());
        add("TrackNumber", info->GetTrackNumber());
        add("TotalTracks", info->GetTrackTotal());
        add("Organization", info->GetPublisher());
        add("Url", info->GetLink());
    }
    add("replaygain_album_peak", ReplayGainTrackPeakToStringW(info->GetAlbumPeak()));
    add("replaygain_album_gain", ReplayGainTrackGainToStringW(info->GetAlbumGain()));
    add("replaygain_track_peak", ReplayGainTrackPeakToStringW(info->GetTrackPeak()));
    add("replaygain_track_gain", ReplayGainTrackGainToStringW(info->GetTrackGain()));
    return result;
}
