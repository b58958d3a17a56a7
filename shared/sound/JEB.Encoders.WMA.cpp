/*
 * Encodes float PCM to WMA files through the BASS WMA add-on, which creates and writes the output
 * file itself. Registration loads the add-on from the program folder and fills a function table
 * that all streams share. A stream opens its encoder handle in the constructor, passes PCM to it
 * in Write, and in the destructor closes it and then tags the finished file. Rate, channels and
 * bitrate come from the settings, not from the caller's format.
 */
#include "shared/sound/JEB.Encoders.WMA.h"

#include "platform/rtl/ModuleInit.h"
#include "platform/rtl/NumberConv.h"
#include "runtime/audioinfo/NUQ.AudioTypes.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.INI.h"
#include "shared/core/QEK.Editor.Tools.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/sound/JEB.Encoders.Helpers.h"

#include <mutex>

ZOLV_CLASS_IMPL(TJEBWMAEncoderSettings)
ZOLV_CLASS_IMPL(TJEBWMAEncoder)
ZOLV_CLASS_IMPL(TJEBWMAEncoderStream)

namespace {

// Symbols are bound by name only, so nothing at run time checks these signatures against the
// add-on; a wrong one would corrupt calls.
struct TWMAApi {
    Cardinal (*EncodeOpen)(Cardinal, Cardinal, Cardinal, Cardinal, void*, void*);
    Cardinal (*EncodeOpenFile)(Cardinal, Cardinal, Cardinal, Cardinal, const void*);
    void (*EncodeClose)(Cardinal);
    const Cardinal* (*EncodeGetRates)(Cardinal, Cardinal, Cardinal);
    int (*EncodeSetTag)(Cardinal, const char*, const char*, Cardinal);
    int (*EncodeWrite)(Cardinal, const void*, Cardinal);
    int (*ErrorGetCode)();
};

// Combines two BASS flags: 0x100 for 32-bit float samples and 0x80000000 for a UTF-16 file name.
// Both must match what the stream passes in.
constexpr Cardinal kFloatUnicode = 0x80000100;

TWMAApi wma{};

// Gives -1 when the error function was not bound, which does not stop the encoder from being
// registered.
Integer ErrorCode() {
    return wma.ErrorGetCode ? wma.ErrorGetCode() : -1;
}

} // namespace

UnicodeString TJEBWMAEncoderSettings::GetParamsInfo() const {
    // BitrateValue has two units: 128000 in CBR mode is bits per second and shows as "128 kbps",
    // while 75 in VBR mode is a percentage and shows as "75%".
    const UnicodeString mode = BitrateType == 0 ? u"CBR: " + IntToStr(BitrateValue / 1000) + u" kbps"
                                                : u"VBR: " + IntToStr(BitrateValue) + u"%";
    return IntToStr(SampleRate) + u" / " + ChannelsToString(Channels) + u" / " + mode;
}

// Unknown values fall back to CBR, two channels and 44100 Hz: a stored channel count of 6 loads as
// 2. BitrateValue is taken as it is read.
void TJEBWMAEncoderSettings::ConfigLoad(TVUXIniFile* ini, const UnicodeString& section) {
    BitrateType = ini->ReadInteger(section, u"BitrateType", 0) == 1 ? 1 : 0;
    BitrateValue = ini->ReadInteger(section, u"BitrateValue", 128000);
    Channels = ini->ReadInteger(section, u"Channels", 2) == 1 ? 1 : 2;
    SampleRate = ini->ReadInteger(section, u"SampleRate", 44100);
    if (SampleRate <= 0) SampleRate = 44100;
}

void TJEBWMAEncoderSettings::ConfigSave(TVUXIniFile* ini, const UnicodeString& section) {
    ini->WriteInteger(section, u"BitrateType", BitrateType);
    ini->WriteInteger(section, u"BitrateValue", BitrateValue);
    ini->WriteInteger(section, u"Channels", Channels);
    ini->WriteInteger(section, u"SampleRate", SampleRate);
}

std::unique_ptr<TJEBCustomEncoderSettings> TJEBWMAEncoder::CreateSettings() {
    return std::make_unique<TJEBWMAEncoderSettings>();
}

void TJEBWMAEncoder::PopulateFormatList() {
    const auto* s = static_cast<const TJEBWMAEncoderSettings*>(GetSettings());
    formats_.Clear();
    // The settings fix rate and channels, so exactly one format is offered.
    formats_.Add(sf32Float, s->Channels, s->SampleRate);
}

// The format argument is ignored; the stream derives the same format from the settings as
// PopulateFormatList does.
std::unique_ptr<TJEBCustomEncoderStream> TJEBWMAEncoder::CreateEncoderStream(const UnicodeString& fileName,
                                                                             const TJEBStreamFormat&,
                                                                             TNUQFileInfo* fileInfo) {
    return std::make_unique<TJEBWMAEncoderStream>(fileName, fileInfo,
                                                  *static_cast<const TJEBWMAEncoderSettings*>(GetSettings()));
}

TJEBWMAEncoderStream::TJEBWMAEncoderStream(const UnicodeString& fileName, TNUQFileInfo* fileInfo,
                                           const TJEBWMAEncoderSettings& s)
    : TJEBCustomEncoderStream(fileName, TJEBStreamFormat::Create(sf32Float, s.Channels, s.SampleRate),
                              fileInfo) {
    // A stereo float frame has 8 bytes, which makes 9536 bytes.
    BufferSize = Cardinal(Format.FrameSize * 1192);
    if (!wma.EncodeOpenFile) RaiseError(u"the WMA add-on is not loaded");
    // BitrateType is not passed on, so the library has only BitrateValue to go by.
    handle_ = wma.EncodeOpenFile(Cardinal(s.SampleRate), Cardinal(s.Channels), kFloatUnicode,
                                 Cardinal(s.BitrateValue), fileName.c_str());
    // Throwing from the constructor means that the destructor will not run; with a zero handle
    // there is nothing to close.
    if (!handle_)
        throw EJEBEncoderStream(u"%s failed. Error Code: %d",
                                {UnicodeString(u"BASS_WMA_EncodeOpen"), ErrorCode()});
}

TJEBWMAEncoderStream::~TJEBWMAEncoderStream() {
    if (!handle_) return;
    // Closing must come first: it completes the file, and the tag writer then reopens it by name.
    wma.EncodeClose(handle_);
    TagsSaveToFile(FileName, FileInfo.get());
}

bool TJEBWMAEncoderStream::Write(const void* data, Integer length) {
    // False is returned only for a missing handle or a negative length; a failure in the library
    // raises an exception instead.
    if (!handle_ || length < 0) return false;
    if (!wma.EncodeWrite(handle_, data, Cardinal(length)))
        throw EJEBEncoderStream(u"%s failed. Error Code: %d",
                                {u"BASS_WMA_EncodeWrite, Handle = " + IntToStr(handle_), ErrorCode()});
    return true;
}

Int64 TJEBWMAEncoderStream::GetOutputBytes() {
    // The add-on writes the file, so no stream here counts the bytes and the size is looked up on
    // disk.
    return WideFileSize(FileName);
}

// Returns a copy of the add-on's list, empty when the add-on is not bound or gives no list.
std::vector<Cardinal> WMAEncoderGetRates(Integer sampleRate, Integer channels, Cardinal flags) {
    std::vector<Cardinal> rates;
    if (!wma.EncodeGetRates) return rates;
    const Cardinal* list = wma.EncodeGetRates(Cardinal(sampleRate), Cardinal(channels), flags);
    // A zero-terminated list; a bound keeps a broken one from running on.
    for (Integer i = 0; list && i < 256 && list[i]; ++i)
        rates.push_back(list[i]);
    return rates;
}

namespace {
bool BindWMA() {
    TJEBEncoderLibrary& lib = EncoderLibrary<TWMAApi>();
    const UnicodeString file = ConfigProgramPath() + u"Plugins/bass_wma/bass_wma.so";
    // The file is checked before loading, and the first missing symbol ends the chain; the table
    // is then cleared, so the null checks above see an unbound add-on.
    const bool ok = WideFileExists(file) && lib.Load({file}) &&
                    lib.Bind(wma.EncodeOpen, "BASS_WMA_EncodeOpen") &&
                    lib.Bind(wma.EncodeOpenFile, "BASS_WMA_EncodeOpenFile") &&
                    lib.Bind(wma.EncodeClose, "BASS_WMA_EncodeClose") &&
                    lib.Bind(wma.EncodeGetRates, "BASS_WMA_EncodeGetRates") &&
                    lib.Bind(wma.EncodeSetTag, "BASS_WMA_EncodeSetTag") &&
                    lib.Bind(wma.EncodeWrite, "BASS_WMA_EncodeWrite");
    if (!ok) {
        EncoderUnbind(wma);
        return false;
    }
    // The add-on's errors are kept by the decoding library it links.
    lib.Bind(wma.ErrorGetCode, "BASS_ErrorGetCode");
    return true;
}
} // namespace

bool WMAEncoderRegister() {
    return EncoderRegisterOnce(u"WMA", &BindWMA, [] { return rtl::Create<TJEBWMAEncoder>(); });
}

namespace {
void InitializeWMA() {
    WMAEncoderRegister();
}
} // namespace

RTL_REGISTER_UNIT("ZOLV.Shared", 617, "JEB.Encoders.WMA", &InitializeWMA, nullptr);
