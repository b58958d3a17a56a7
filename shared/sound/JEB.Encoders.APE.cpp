/*
 * Encodes sound to Monkey's Audio through a table of function pointers filled at unit start-up
 * from a shared library. The encoder passes the chosen compression level to a stream, which opens
 * the library's compressor in its constructor, feeds it blocks in Write and finishes it in its
 * destructor. The table is shared by the streams, so it must be bound before one is built. The tag
 * is built only at the end, when the destructor runs.
 */
#include "shared/sound/JEB.Encoders.APE.h"

#include "platform/rtl/ModuleInit.h"
#include "platform/rtl/NumberConv.h"
#include "platform/rtl/Streams.h"
#include "runtime/audioinfo/QEK.Tags.APEv2.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.INI.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/sound/JEB.Encoders.Helpers.h"

#include <mutex>
#include <string>

ZOLV_CLASS_IMPL(TJEBAPEEncoderSettings)
ZOLV_CLASS_IMPL(TJEBAPEEncoder)
ZOLV_CLASS_IMPL(TJEBAPEEncoderStream)

namespace {

// The library's C interface; file names are wide (UTF-32 here) strings.
struct TAPEApi {
    int (*AddData)(void*, unsigned char*, int);
    void* (*Create)(int*);
    void (*Destroy)(void*);
    int (*Finish)(void*, unsigned char*, int, int);
    int (*StartW)(void*, const wchar_t*, const WAVEFORMATEX*, int, int, const void*, int);
};

// Zero until BindAPE fills it; the stream constructor tests Create to tell whether that happened.
TAPEApi ape{};

std::wstring WideName(const UnicodeString& name) {
    std::wstring result;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char32_t c = name[i];
        // Joins a surrogate pair into one code point: D83D DE00 gives 10000 + F400 + 200 = 1F600
        // (hex), and the extra ++i skips the low half. An unpaired half is copied as it stands.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < name.size() && name[i + 1] >= 0xDC00 && name[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (name[++i] - 0xDC00);
        result.push_back(wchar_t(c));
    }
    return result;
}

} // namespace

UnicodeString TJEBAPEEncoderSettings::GetParamsInfo() const {
    // Stays empty for a value outside the five levels, so the text then ends after the colon.
    UnicodeString level;
    switch (Compression) {
    case 1000:
        level = u"Fast";
        break;
    case 2000:
        level = u"Normal";
        break;
    case 3000:
        level = u"High";
        break;
    case 4000:
        level = u"Extra High";
        break;
    case 5000:
        level = u"Insane";
        break;
    }
    return TJEBCustomWaveEncoderSettings::GetParamsInfo() + u" / Compression: " + level;
}

void TJEBAPEEncoderSettings::ConfigLoad(TVUXIniFile* ini, const UnicodeString& section) {
    TJEBCustomWaveEncoderSettings::ConfigLoad(ini, section);
    Compression = ini->ReadInteger(section, u"Compression", 2000);
}

void TJEBAPEEncoderSettings::ConfigSave(TVUXIniFile* ini, const UnicodeString& section) {
    TJEBCustomWaveEncoderSettings::ConfigSave(ini, section);
    ini->WriteInteger(section, u"Compression", Compression);
}

// PopulateFormatList and CreateEncoderStream cast GetSettings() to this type unchecked, so the
// three must change together.
std::unique_ptr<TJEBCustomEncoderSettings> TJEBAPEEncoder::CreateSettings() {
    return std::make_unique<TJEBAPEEncoderSettings>();
}

TJEBFormatCandidates TJEBAPEEncoder::Candidates() {
    return {StdSampleRateList(), {sf16, sf24}, {1, 2}};
}

void TJEBAPEEncoder::PopulateFormatList() {
    static_cast<const TJEBAPEEncoderSettings*>(GetSettings())->Populate(formats_, Candidates());
}

std::unique_ptr<TJEBCustomEncoderStream> TJEBAPEEncoder::CreateEncoderStream(const UnicodeString& fileName,
                                                                             const TJEBStreamFormat& format,
                                                                             TNUQFileInfo* fileInfo) {
    // The level is copied here, so a later change to the settings doesn't touch a running stream.
    return std::make_unique<TJEBAPEEncoderStream>(
        fileName, format, fileInfo, static_cast<const TJEBAPEEncoderSettings*>(GetSettings())->Compression);
}

TJEBAPEEncoderStream::TJEBAPEEncoderStream(const UnicodeString& fileName, const TJEBStreamFormat& format,
                                           TNUQFileInfo* fileInfo, Integer compression)
    : TJEBCustomEncoderStream(fileName, format, fileInfo) {
    BufferSize = Cardinal(format.FrameSize * 1024);
    // The library's sizes are 32-bit.
    MaxInputBytes = 2147483648LL;
    if (!ape.Create) RaiseError(u"the Monkey's Audio library is not loaded");
    int error = 0;
    handle_ = ape.Create(&error);
    if (error != 0 || !handle_) {
        // The destructor doesn't run when a constructor throws, so the handle is released here
        // before the error is raised.
        if (handle_) ape.Destroy(handle_);
        handle_ = nullptr;
        RaiseError(IntToStr(error));
    }
    const WAVEFORMATEX wave = CreateWaveFormatEx(format.SampleFormat, format.Channels, format.SampleRate);
    const std::wstring name = WideName(fileName);
    error = ape.StartW(handle_, name.c_str(), &wave, -1, compression, nullptr, -1);
    if (error != 0) {
        ape.Destroy(handle_);
        handle_ = nullptr;
        RaiseError(IntToStr(error));
    }
}

TJEBAPEEncoderStream::~TJEBAPEEncoderStream() {
    if (!handle_) return;
    try {
        TMemoryStream tagData;
        TQEKTagAPEv2 tag;
        tag.Assign(FileInfo.get());
        tag.WriteData(&tagData);
        ape.Finish(handle_, static_cast<unsigned char*>(tagData.Memory()), Integer(tagData.Size()), 0);
    } catch (...) {
        // If building the tag fails, the compressor still gets its Finish call, only without a
        // tag.
        ape.Finish(handle_, nullptr, 0, 0);
    }
    ape.Destroy(handle_);
}

bool TJEBAPEEncoderStream::Write(const void* data, Integer length) {
    // A result of 0 means success; the cast is there because the C interface takes a non-const
    // pointer.
    return handle_ && length >= 0 &&
           ape.AddData(handle_, static_cast<unsigned char*>(const_cast<void*>(data)), length) == 0;
}

Int64 TJEBAPEEncoderStream::GetOutputBytes() {
    // The library writes the file itself, so progress is read from the disk.
    return WideFileSize(FileName);
}

UnicodeString APEEncoderLibraryFile() {
    return ConfigProgramPath() + u"System/Encoders/MACDll.so";
}

namespace {
bool BindAPE() {
    TJEBEncoderLibrary& lib = EncoderLibrary<TAPEApi>();
    const bool ok =
        WideFileExists(APEEncoderLibraryFile()) && lib.Load({APEEncoderLibraryFile()}) &&
        lib.Bind(ape.AddData, "c_APECompress_AddData") && lib.Bind(ape.Create, "c_APECompress_Create") &&
        lib.Bind(ape.Destroy, "c_APECompress_Destroy") && lib.Bind(ape.Finish, "c_APECompress_Finish") &&
        lib.Bind(ape.StartW, "c_APECompress_StartW");
    if (!ok) {
        // Some pointers may already be set when a later function is missing, so the whole table is
        // given up.
        EncoderUnbind(ape);
        return false;
    }
    return true;
}
} // namespace

bool APEEncoderRegister() {
    return EncoderRegisterOnce(u"APE", &BindAPE, [] { return rtl::Create<TJEBAPEEncoder>(); });
}

namespace {
void InitializeAPE() {
    // Without the library the result is false and is ignored, so start-up goes on without this
    // encoder.
    APEEncoderRegister();
}
} // namespace

RTL_REGISTER_UNIT("ZOLV.Shared", 616, "JEB.Encoders.APE", &InitializeAPE, nullptr);
