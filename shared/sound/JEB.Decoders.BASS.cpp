/*
 * Opens audio files and tracker modules as decode-only BASS channels and wraps each channel in a
 * decoder object. An audio file is read through callbacks over an API stream, while a module is
 * loaded by BASS itself from its name. Both factory methods push the global settings first, then
 * create a handle, check it and only then build the decoder around it. The settings are plain
 * globals that the configuration routines copy from and to the ini file, so a change takes effect
 * with the next decoder. Registration hands both factories and their file masks to the core.
 */
#include "shared/sound/JEB.Decoders.BASS.h"

#include "platform/rtl/CodePages.h"
#include "runtime/foundation/VUX.INI.h"
#include "runtime/foundation/VUX.WEB.h"
#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/sound/BASSAPI.h"
#include "shared/sound/JEB.Decoders.h"
#include "zolv/apiWrappers.h"

ZOLV_CLASS_IMPL(TJEBBASSDecoder)
ZOLV_CLASS_IMPL(TJEBBASSTrackerMusicDecoder)
ZOLV_CLASS_IMPL(TJEBBASSDecoderExtension)
ZOLV_CLASS_IMPL(TJEBBASSTrackerMusicDecoderExtension)

Integer BassNetBuffer = 5000;
UnicodeString BassNetUserAgent = u"BASS/2.4";
// At 0 the three module settings add no flag in BassMusicFlags.
Integer ModPlaybackMode = 0;
Integer ModRamping = 0;
Integer ModSurround = 0;
bool BASSAccurateSeeking = false;
// 7 * 1024 * 1024 bytes, so files under 7 MiB are pre-scanned even with accurate seeking off.
Integer BASSAccurateSeekingForceForFilesSmallerThanThis = 7340032;
bool BASSForceOriginalSampleFormat = false;

namespace {
constexpr const char16_t* kBassSection = u"BASS Decoder";
constexpr DWORD kConfigUnknown10101 = 0x10101;
// 196605 bytes: how much of a file BASS may examine to recognise its format.
constexpr DWORD kVerifyLength = 0x2FFFD;
} // namespace

// BASS keeps these options for the whole process rather than per channel, so they are sent again
// before each creation to pick up settings changed since the last one.
void BassCheckState() {
    BASS_CheckInitialize();
    const UnicodeString agent = BassNetUserAgent.empty() ? UnicodeString(u"BASS/2.4") : BassNetUserAgent;
    const std::string agent8 = rtl::EncodeCodePage(agent, CP_ACP);
    BASS_SetConfigPtr(BASS_CONFIG_NET_AGENT, agent8.c_str());
    BASS_SetConfig(BASS_CONFIG_FLOATDSP, 0);
    BASS_SetConfig(BASS_CONFIG_NET_BUFFER, DWORD(BassNetBuffer));
    BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST, 1);
    BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, DWORD(WebSettings()->ConnectionTimeOut()));
    BASS_SetConfig(BASS_CONFIG_UPDATEPERIOD, 100);
    BASS_SetConfig(kConfigUnknown10101, 0);
    BASS_SetConfig(BASS_CONFIG_VERIFY, kVerifyLength);
}

// A missing key yields the same default the global starts with. Nothing is sent to BASS here: the
// network values go with the next BassCheckState, the module values with the flags of the next
// module.
void BassConfigLoad(TVUXIniFile* ini) {
    BassNetBuffer = ini->ReadInteger(kBassSection, u"NetBuffer", 5000);
    BassNetUserAgent = ini->ReadString(kBassSection, u"UserAgent", u"BASS/2.4");
    ModPlaybackMode = ini->ReadInteger(kBassSection, u"ModPlaybackMode", 0);
    ModRamping = ini->ReadInteger(kBassSection, u"ModRamping", 0);
    ModSurround = ini->ReadInteger(kBassSection, u"ModSurround", 0);
}

void BassConfigSave(TVUXIniFile* ini) {
    ini->WriteInteger(kBassSection, u"NetBuffer", BassNetBuffer);
    ini->WriteString(kBassSection, u"UserAgent", BassNetUserAgent);
    ini->WriteInteger(kBassSection, u"ModPlaybackMode", ModPlaybackMode);
    ini->WriteInteger(kBassSection, u"ModRamping", ModRamping);
    ini->WriteInteger(kBassSection, u"ModSurround", ModSurround);
}

// With bits 32, a 5000000-byte source and float support, the result holds both the pre-scan and
// the float flag. Neither depth flag means 16-bit samples, which is also what a request for 32
// gets without float support.
DWORD BassStreamFlags(Integer bits, Int64 sourceSize, bool floatSupported) {
    DWORD flags = BASS_UNICODE | BASS_STREAM_DECODE;
    // Pre-scanning reads the file through at opening, which makes seeking and length exact for
    // variable-rate MP3 but costs time on large files. A source of unknown size reported as 0 or
    // less also passes this test.
    if (BASSAccurateSeeking || sourceSize < BASSAccurateSeekingForceForFilesSmallerThanThis)
        flags |= BASS_STREAM_PRESCAN;
    if (bits == 8)
        flags |= BASS_SAMPLE_8BITS;
    else if (bits != 16 && floatSupported)
        flags |= BASS_SAMPLE_FLOAT;
    return flags;
}

DWORD BassMusicFlags() {
    // A positive value other than 2 counts as 1.
    auto pick = [](Integer value, DWORD one, DWORD two) -> DWORD {
        return value <= 0 ? 0 : value == 2 ? two : one;
    };
    // STOPBACK ends the module at a backward jump, so a looping module doesn't play forever;
    // PRESCAN works out its length at loading.
    return BASS_UNICODE | BASS_MUSIC_SINCINTER | BASS_STREAM_DECODE | BASS_MUSIC_STOPBACK |
           BASS_MUSIC_PRESCAN | pick(ModPlaybackMode, BASS_MUSIC_FT2MOD, BASS_MUSIC_PT1MOD) |
           pick(ModRamping, BASS_MUSIC_RAMP, BASS_MUSIC_RAMPS) |
           pick(ModSurround, BASS_MUSIC_SURROUND, BASS_MUSIC_SURROUND2);
}

// --- TJEBBASSTrackerMusicDecoder

TJEBBASSTrackerMusicDecoder::TJEBBASSTrackerMusicDecoder(DWORD handle, const UnicodeString& fileName)
    : TJEBBASSDecoder(handle), fileName_(fileName) {}

// A module handle must go to BASS_MusicFree; the stream call doesn't accept it.
void TJEBBASSTrackerMusicDecoder::FreeHandle() {
    BASS_MusicFree(handle_);
}

ZOLV_BOOL TJEBBASSTrackerMusicDecoder::GetFileInfo(IZOLVFileInfo* info) noexcept {
    try {
        const char* tag = BASS_ChannelGetTags(handle_, BASS_TAG_MUSIC_NAME);
        const UnicodeString name = tag ? rtl::DecodeCodePage(tag, CP_ACP) : UnicodeString();
        // A module without a name is refused before info is touched, so the caller never gets
        // half-filled information for that reason.
        if (name.empty() || !info ||
            !TZOLVFileManagerHelper::GetFileInfoFromAudioStream(fileName_, info, -1.0, this))
            return ZOLV_FALSE;
        // Set after the helper has filled info, so that the module's own name stands over any
        // title written there.
        info->SetValueAsObject(ZOLV_FILEINFO_TITLE, MakeStringAdapter(name).Get());
        return ZOLV_TRUE;
    } catch (...) {
        // An exception must not leave a noexcept method, as that would end the process.
        return ZOLV_FALSE;
    }
}

// --- TJEBBASSStream

const BASS_FILEPROCS TJEBBASSStream::Procs = {&TJEBBASSStream::Close, &TJEBBASSStream::Length,
                                              &TJEBBASSStream::Read, &TJEBBASSStream::Seek};

// The new wrapper is passed as the user pointer of every callback and belongs to BASS from here
// on; Close deletes it, so the caller must not.
HSTREAM TJEBBASSStream::CreateStream(IZOLVStream* stream, DWORD flags) {
    return BASS_StreamCreateFileUser(STREAMFILE_NOBUFFER, flags, &Procs, new TJEBBASSStream(stream));
}

void TJEBBASSStream::Close(void* user) {
    delete static_cast<TJEBBASSStream*>(user);
}

QWORD TJEBBASSStream::Length(void* user) {
    const Int64 size = static_cast<TJEBBASSStream*>(user)->stream_->GetSize();
    // A negative size cast straight to QWORD would look like an enormous file, so it becomes 0.
    return size > 0 ? QWORD(size) : 0;
}

DWORD TJEBBASSStream::Read(void* buffer, DWORD length, void* user) {
    const Int64 got = static_cast<TJEBBASSStream*>(user)->stream_->Read(buffer, length);
    // A failed read is passed on as -1, and the count is capped so that BASS never sees more bytes
    // than it asked for.
    return got < 0 ? DWORD(-1) : DWORD(std::min<Int64>(got, length));
}

BOOL TJEBBASSStream::Seek(QWORD offset, void* user) {
    // A larger offset would turn negative in the cast to Int64.
    if (offset > QWORD(INT64_MAX)) return 0;
    return SUCCEEDED(static_cast<TJEBBASSStream*>(user)->stream_->Seek(Int64(offset), ZOLV_SEEK_BEGIN)) ? 1
                                                                                                        : 0;
}

// --- Extensions

HRESULT TJEBBASSDecoderExtension::CreateDecoder(IZOLVStream* stream, Cardinal, IZOLVErrorInfo* errorInfo,
                                                IZOLVAudioDecoder** decoder) noexcept {
    if (!decoder) return E_INVALIDARG;
    *decoder = nullptr;
    if (!stream) return E_INVALIDARG;
    return ApiGuard(
        [&] {
            BassCheckState();
            const Int64 size = stream->GetSize();
            const bool floatSupported = BASS_StreamIs32BitSupported();
            HSTREAM handle = TJEBBASSStream::CreateStream(stream, BassStreamFlags(32, size, floatSupported));
            BASS_CHANNELINFO info{};
            // The first opening, as float where supported, also reveals the source's own depth.
            // With the option on, a 16-bit file is reopened with bits 16 and delivers 16-bit
            // samples; a 24-bit file keeps its first channel.
            if (BASSForceOriginalSampleFormat && handle && BASS_ChannelGetInfo(handle, &info) &&
                info.origres >= 1 && info.origres <= 16) {
                // The old channel goes first because both channels share one stream, and that
                // stream must be back at its start before BASS examines it again.
                BASS_StreamFree(handle);
                stream->Seek(0, ZOLV_SEEK_BEGIN);
                handle = TJEBBASSStream::CreateStream(
                    stream, BassStreamFlags(Integer(info.origres), size, floatSupported));
            }
            HRESULT result;
            // A zero handle leaves here with the reason in errorInfo, before a decoder is built on
            // it.
            if (!CheckForError(handle, errorInfo, result)) return result;
            ComPtr<IZOLVAudioDecoder> made = rtl::New<TJEBBASSDecoder>(handle);
            *decoder = made.Detach();
            return S_OK;
        },
        errorInfo);
}

HRESULT TJEBBASSTrackerMusicDecoderExtension::CreateDecoder(IZOLVString* fileName, Cardinal,
                                                            IZOLVErrorInfo* errorInfo,
                                                            IZOLVAudioDecoder** decoder) noexcept {
    if (!decoder) return E_INVALIDARG;
    *decoder = nullptr;
    if (!fileName) return E_INVALIDARG;
    return ApiGuard(
        [&] {
            BassCheckState();
            const UnicodeString name = IZOLVStringToString(fileName);
            // The zeros mean a file name rather than memory, offset 0 and the whole length. A
            // module is synthesised, so its output rate is chosen here: 44100 Hz.
            const HMUSIC handle = BASS_MusicLoad(0, name.c_str(), 0, 0, BassMusicFlags(), 44100);
            HRESULT result;
            if (!CheckForError(handle, errorInfo, result)) return result;
            ComPtr<IZOLVAudioDecoder> made = rtl::New<TJEBBASSTrackerMusicDecoder>(handle, name);
            *decoder = made.Detach();
            return S_OK;
        },
        errorInfo);
}

// --- TJEBBASSLibrary

TJEBBASSLibrary& TJEBBASSLibrary::Instance() {
    static TJEBBASSLibrary library;
    return library;
}

void TJEBBASSLibrary::Register() {
    if (registered_) return;
    // Set before the work, so a repeated call returns at once and nothing is registered twice.
    registered_ = true;
    SoundOutDecoderManager(); // the service the extensions go to
    TZOLVCore* core = Core();
    auto format = [&](const char16_t* description, const char16_t* extensions) {
        ComPtr<IZOLVExtensionFileFormat> f =
            new TZOLVExtensionFileFormat(description, extensions, ZOLV_FILEFORMAT_AUDIO);
        core->RegisterExtension(IID_IZOLVServiceFileFormats, f.Get());
    };
    ComPtr<IZOLVExtensionAudioDecoder> files = rtl::New<TJEBBASSDecoderExtension>();
    core->RegisterExtension(IZOLVServiceAudioDecoders::IID, files.Get());
    format(u"AIFF", u"*.aiff;*.aif;");
    format(u"Ogg Vorbis", u"*.ogg;*.oga;");
    format(u"Microsoft Wave", u"*.wav;");
    format(u"MPEG-3", u"*.mp3;*.mp2;*.mp1;");
    // Modules need a file name instead of a stream, hence the older interface. The manager turns
    // to it only after the stream extensions have failed.
    ComPtr<IZOLVExtensionAudioDecoderOld> modules = rtl::New<TJEBBASSTrackerMusicDecoderExtension>();
    // Registered with the same service as the stream extension; the manager sorts the two by the
    // interface they support.
    core->RegisterExtension(IZOLVServiceAudioDecoders::IID, modules.Get());
    format(u"Tracker Music", u"*.umx;*.mod;*.mo3;*.it;*.s3m;*.mtm;*.xm;");
}
