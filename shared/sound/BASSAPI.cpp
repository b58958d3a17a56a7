/*
 * Wraps the decoding library with one-time set-up on demand, a probe for float output, and lookups
 * that turn its numeric types and errors into text. The two one-time results share one
 * process-wide state behind a mutex: the first caller does the work under the lock and later
 * callers get the stored answer, success or failure. The lookups and the error setter keep no
 * state here. A registered finaliser stops the library if its initialisation had succeeded.
 */
#include "shared/sound/BASSAPI.h"

#include "platform/rtl/ModuleInit.h"

#include <mutex>

namespace {

// Each result has a companion flag telling whether it was sought. Without it a stored false could
// mean "not asked yet" as well as "failed", and a failure would be tried again on each call.
struct TBassState {
    std::mutex lock;
    bool initialized = false;
    bool initializeTried = false;
    bool floatChecked = false;
    bool floatSupported = false;
};

TBassState& BassState() {
    // A function-local static is built on first use, and the language makes that thread-safe, so
    // the lock exists for whoever asks first, even during another unit's static start-up.
    static TBassState state;
    return state;
}

void FinalizeBass() {
    TBassState& s = BassState();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.initialized) BASS_Stop();
}

} // namespace

bool BASS_CheckInitialize() {
    TBassState& s = BassState();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.initializeTried) {
        // Set before the attempt and under the lock: a second thread waits for BASS_Init to return
        // and then reads its result instead of starting the library again.
        s.initializeTried = true;
        s.initialized = BASS_Init(0, 44100, 0, nullptr, nullptr) != 0;
    }
    return s.initialized;
}

bool BASS_StreamIs32BitSupported() {
    TBassState& s = BassState();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.floatChecked) {
        s.floatChecked = true;
        // The stream is created only to see whether the float flag is accepted. A failure for
        // another reason, such as a library not yet initialised, would be kept as well, so
        // BASS_CheckInitialize has to come first.
        const HSTREAM h =
            BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, nullptr, nullptr);
        s.floatSupported = h != 0;
        if (h) BASS_StreamFree(h);
    }
    return s.floatSupported;
}

UnicodeString BASS_ChannelGetFormatType(DWORD handle) {
    BASS_CHANNELINFO info{};
    // An unknown handle gives the same empty string as an unlisted type, so the result alone does
    // not tell them apart.
    if (!BASS_ChannelGetInfo(handle, &info)) return {};
    // The whole type value is compared with no bits masked off, so related types that share a
    // name, such as the two FLAC ones, need a case each.
    switch (info.ctype) {
    case 0x100:
        return u"MO3";
    case BASS_CTYPE_STREAM_OGG:
        return u"OGG";
    case BASS_CTYPE_STREAM_MP1:
        return u"MP1";
    case BASS_CTYPE_STREAM_MP2:
        return u"MP2";
    case BASS_CTYPE_STREAM_MP3:
    case 0x10301:
        return u"MP3";
    case BASS_CTYPE_STREAM_AIFF:
        return u"AIF";
    case 0x10200:
        return u"CDA";
    case BASS_CTYPE_STREAM_WMA:
        return u"WMA";
    case BASS_CTYPE_STREAM_WV:
        return u"WV";
    case 0x10600:
        return u"OFR";
    case BASS_CTYPE_STREAM_APE:
        return u"APE";
    case BASS_CTYPE_STREAM_FLAC:
    case BASS_CTYPE_STREAM_FLAC_OGG:
        return u"FLAC";
    case BASS_CTYPE_STREAM_MPC:
        return u"MPC";
    case BASS_CTYPE_STREAM_AAC:
        return u"AAC";
    case BASS_CTYPE_STREAM_MP4:
        return u"MP4";
    case BASS_CTYPE_STREAM_SPX:
        return u"SPX";
    case BASS_CTYPE_STREAM_MIDI:
        return u"MIDI";
    case BASS_CTYPE_STREAM_ALAC:
        return u"ALAC";
    case BASS_CTYPE_STREAM_TTA:
        return u"TTA";
    case BASS_CTYPE_STREAM_AC3:
        return u"AC3";
    case BASS_CTYPE_STREAM_OPUS:
        return u"OPUS";
    case BASS_CTYPE_MUSIC_MOD:
        return u"MOD";
    case BASS_CTYPE_MUSIC_MTM:
        return u"MTM";
    case BASS_CTYPE_MUSIC_S3M:
        return u"S3M";
    case BASS_CTYPE_MUSIC_XM:
        return u"XM";
    case BASS_CTYPE_MUSIC_IT:
        return u"IT";
    case BASS_CTYPE_STREAM_WAV:
    case BASS_CTYPE_STREAM_WAV_PCM:
        return u"WAV";
    case BASS_CTYPE_STREAM_WAV_FLOAT:
        return u"WAV (Float)";
    default:
        return {};
    }
}

UnicodeString BASS_ErrorGetDescription(int code) {
    switch (code) {
    case 0:
        return u"No Error";
    case 1:
        return u"Can't allocate memory";
    case 2:
        return u"Can't open the file";
    case 3:
        return u"Can't find a free sound driver";
    case 4:
        return u"The sample buffer was lost";
    case 5:
        return u"Invalid handle";
    case 6:
        return u"Unsupported sample format";
    case 7:
        return u"Invalid position";
    case 8:
        return u"BASS_Init has not been successfully called";
    case 9:
        return u"BASS_Start has not been successfully called";
    case 14:
        return u"Already initialized / paused / whatever";
    case 18:
        return u"Can't get a free channel";
    case 19:
        return u"An illegal type was specified";
    case 20:
        return u"An illegal parameter was specified";
    case 21:
        return u"No 3D support";
    case 22:
        return u"No EAX support";
    case 23:
        return u"Illegal device number";
    case 24:
        return u"Not playing";
    case 25:
        return u"Illegal sample rate";
    case 27:
        return u"The stream is not a file stream";
    case 29:
        return u"No hardware voices available";
    case 31:
        return u"The MOD music has no sequence data";
    case 32:
        return u"No internet connection could be opened";
    case 33:
        return u"Couldn't create the file";
    case 34:
        return u"Effects are not enabled";
    case 37:
        return u"Requested data is not available";
    case 38:
        return u"The channel is a \"decoding channel\"";
    case 39:
        return u"Sufficient DirectX version is not installed";
    case 40:
        return u"Connection timeout";
    case 41:
        return u"Unsupported file format";
    case 42:
        return u"Unavailable speaker";
    case 44:
        return u"Codec is not available / supported";
    case 45:
        return u"The channel/file has ended";
    case 1000:
        return u"The file is protected";
    case 1001:
        return u"Windows Media (9 or above) is not installed";
    case 1002:
        return u"Access denied (user/pass is invalid)";
    case 1004:
        return u"Individualization is needed";
    // Numbers in the gaps of the list, such as 10 or -1, end here too, so the text is never empty.
    default:
        return u"Unknown Error";
    }
}

bool BASS_ErrorSetCode(int code) {
    const auto* functions = static_cast<const BASS_ADDON_FUNCTIONS*>(BASS_GetConfigPtr(BASS_CONFIG_ADDON));
    // The library may offer no table, or a table without this entry; both are tested before the
    // call goes through the pointer.
    if (!functions || !functions->SetError) return false;
    functions->SetError(code);
    return true;
}

// Only the finaliser is handed over; starting the library is left to the first
// BASS_CheckInitialize call.
RTL_REGISTER_UNIT("ZOLV.Shared", 400, "BASSAPI", nullptr, &FinalizeBass);
