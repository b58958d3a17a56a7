#pragma once
// The built-in decoders over the decoding library: audio files read through the file
// manager's stream, and tracker modules opened by file name. Their settings live in the
// "BASS Decoder" section of the programs' configuration.
//
// Threading story: extensions are asked under the decoder manager's lock, so decoder creation
// (and BassCheckState, which pushes the settings) runs on one thread at a time; the settings are
// plain globals written by the main thread while loading the configuration. A decoder is used
// by one thread at a time; the library reads its file callbacks on that thread.

#include "shared/sound/apiWrappers.BASS.h"

class TVUXIniFile;

// Settings (the first five are saved).
extern Integer BassNetBuffer;                                   // ms, "NetBuffer"
extern UnicodeString BassNetUserAgent;                          // "UserAgent"
extern Integer ModPlaybackMode;                                 // "ModPlaybackMode"
extern Integer ModRamping;                                      // "ModRamping"
extern Integer ModSurround;                                     // "ModSurround"
extern bool BASSAccurateSeeking;                                // pre-scan every file
extern Integer BASSAccurateSeekingForceForFilesSmallerThanThis; // bytes
extern bool BASSForceOriginalSampleFormat;                      // 8- and 16-bit sources as such

// Initialises the library and pushes the settings into it; before every decoder creation.
void BassCheckState();
void BassConfigLoad(TVUXIniFile* ini);
void BassConfigSave(TVUXIniFile* ini);

// The flags of a stream created for a wanted bit depth (8, 16, or 32 for float) over a source
// of sourceSize bytes.
DWORD BassStreamFlags(Integer bits, Int64 sourceSize, bool floatSupported);
// The flags of a tracker module by the Mod settings.
DWORD BassMusicFlags();

class TJEBBASSDecoder : public TZOLVCustomBASSDecoder {
    ZOLV_CLASS(TJEBBASSDecoder, TZOLVCustomBASSDecoder)
public:
    using TZOLVCustomBASSDecoder::TZOLVCustomBASSDecoder;
};

class TJEBBASSTrackerMusicDecoder : public TJEBBASSDecoder {
    ZOLV_CLASS(TJEBBASSTrackerMusicDecoder, TJEBBASSDecoder)
public:
    TJEBBASSTrackerMusicDecoder(DWORD handle, const UnicodeString& fileName);
    // The module's name as the title, with the stream's properties; false without a name.
    ZOLV_BOOL GetFileInfo(IZOLVFileInfo* info) noexcept override;

protected:
    void FreeHandle() override;

private:
    UnicodeString fileName_;
};

class TJEBBASSDecoderExtension : public TZOLVCustomBASSDecoderExtension, public IZOLVExtensionAudioDecoder {
    ZOLV_CLASS(TJEBBASSDecoderExtension, TZOLVCustomBASSDecoderExtension)
    ZOLV_INTERFACES(TZOLVCustomBASSDecoderExtension, IZOLVExtensionAudioDecoder)
public:
    HRESULT CreateDecoder(IZOLVStream* stream, Cardinal flags, IZOLVErrorInfo* errorInfo,
                          IZOLVAudioDecoder** decoder) noexcept override;
};

class TJEBBASSTrackerMusicDecoderExtension : public TZOLVCustomBASSDecoderExtension,
                                             public IZOLVExtensionAudioDecoderOld {
    ZOLV_CLASS(TJEBBASSTrackerMusicDecoderExtension, TZOLVCustomBASSDecoderExtension)
    ZOLV_INTERFACES(TZOLVCustomBASSDecoderExtension, IZOLVExtensionAudioDecoderOld)
public:
    HRESULT CreateDecoder(IZOLVString* fileName, Cardinal flags, IZOLVErrorInfo* errorInfo,
                          IZOLVAudioDecoder** decoder) noexcept override;
};

// The library's user-file callbacks over an API stream (holds a reference); the library frees
// it through the close callback.
class TJEBBASSStream {
public:
    explicit TJEBBASSStream(IZOLVStream* stream) : stream_(stream) {}
    static const BASS_FILEPROCS Procs;
    // A decode channel over the stream, or 0 (the wrapper is gone then too).
    static HSTREAM CreateStream(IZOLVStream* stream, DWORD flags);

private:
    static void Close(void* user);
    static QWORD Length(void* user);
    static DWORD Read(void* buffer, DWORD length, void* user);
    static BOOL Seek(QWORD offset, void* user);

    ComPtr<IZOLVStream> stream_;
};

// Registers the two built-in extensions and their file formats with the core.
class TJEBBASSLibrary {
public:
    static TJEBBASSLibrary& Instance();
    // Once per process; run by the core when its dependencies are met.
    void Register();

private:
    bool registered_ = false;
};
