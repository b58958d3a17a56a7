/*
 * Connects the TAK library to the core's decoder interface. The library object looks up the calls
 * and fills one callback table, and a decoder passes that table with itself as the user pointer,
 * so the library reads the file through the decoder's stream. The callbacks offer reading, seeking
 * and the length, and refuse writing. A decoder counts as initialized only once the stream
 * information gave a usable block size. The factory and its decoders borrow the library object,
 * which has to outlive them.
 */
#include "shared/core/ZOLV.Plugins.Input.TAK.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/UnicodeConv.h"

ZOLV_CLASS_IMPL(TZOLVTakDecoder)
ZOLV_CLASS_IMPL(TZOLVTAKDecoderExtension)
ZOLV_CLASS_IMPL(TZOLVTakPlugin)

namespace {
namespace takStream {
// The user pointer is the `this` given to FTakCreateFromStream, and the cast relies on that.
IZOLVStream* StreamOf(void* user) {
    return user ? static_cast<TZOLVTakDecoder*>(user)->Stream() : nullptr;
}

// Fills the first three slots of the callback table, so those questions are answered yes as long
// as there is a stream.
TakBool HasStream(void* user) {
    return StreamOf(user) != nullptr;
}

TakBool Read(void* user, void* buffer, int32_t count, int32_t* read) {
    IZOLVStream* stream = StreamOf(user);
    // Zeroed first, so the early return leaves a defined count.
    if (read) *read = 0;
    if (!stream || count < 0) return 0;
    const int64_t got = stream->Read(buffer, count);
    // Kept within 0 to count: a stream result of -1 is reported as 0 bytes. The call still returns
    // 1, so the library learns of a short read from the count alone.
    if (read) *read = int32_t(std::max<int64_t>(0, std::min<int64_t>(got, count)));
    return 1;
}

// Fills two slots of the table with a plain no.
TakBool Refuse(void*) {
    return 0;
}

// Writing is refused, so the library cannot change the file through this stream.
TakBool Write(void*, const void*, int32_t) {
    return 0;
}

TakBool Seek(void* user, int64_t position) {
    return ZOLVStreamSeekExact(StreamOf(user), position);
}

TakBool GetLength(void* user, int64_t* length) {
    IZOLVStream* stream = StreamOf(user);
    if (!stream || !length) return 0;
    *length = stream->GetSize();
    return 1;
}

} // namespace takStream
} // namespace

// --- TZOLVTakLibrary --------------------------------------------------------------------------

TZOLVTakLibrary::TZOLVTakLibrary(HMODULE module) : TZOLVCustomDecoderLibrary(module) {
    Take("tak_SSD_Create_FromStream", FTakCreateFromStream);
    Take("tak_SSD_Destroy", FTakDestroy);
    Take("tak_SSD_GetErrorString", FTakGetErrorString);
    Take("tak_GetLibraryVersion", FTakGetLibraryVersion);
    Take("tak_SSD_GetReadPos", FTakGetReadPos);
    Take("tak_SSD_GetStreamInfo", FTakGetStreamInfo);
    Take("tak_SSD_ReadAudio", FTakReadAudio);
    Take("tak_SSD_Seek", FTakSeek);
    Take("tak_SSD_Valid", FTakValid);
    initialized_ = FTakCreateFromStream && FTakDestroy && FTakGetErrorString && FTakGetLibraryVersion &&
                   FTakGetReadPos && FTakGetStreamInfo && FTakReadAudio && FTakSeek && FTakValid;
    namespace io = takStream;
    // Filled by position, so the order must follow the members of TakStreamIo.
    FAdapter = {&io::HasStream, &io::HasStream, &io::HasStream, &io::Read,     &io::Write,
                &io::Seek,      &io::Refuse,    &io::Refuse,    &io::GetLength};
}

UnicodeString TZOLVTakLibrary::VersionText() const {
    int32_t version = 0;
    // The version is packed one part to a byte: 0x00020301 becomes "2.3.1". A missing or failing
    // call gives "0.0.0".
    if (!FTakGetLibraryVersion || FTakGetLibraryVersion(&version) != TAK_RES_OK) version = 0;
    return IntToStr((version >> 16) & 0xFF) + u"." + IntToStr((version >> 8) & 0xFF) + u"." +
           IntToStr(version & 0xFF);
}

// --- TZOLVTakDecoder --------------------------------------------------------------------------

TZOLVTakDecoder::TZOLVTakDecoder(TZOLVTakLibrary* library, IZOLVStream* stream)
    : TZOLVCustomLibraryDecoder(stream), library_(library) {
    const TakDecoderOptions options{TAK_CPU_ANY, 0};
    // The callbacks may run inside this call, which works because the base class already holds the
    // stream.
    handle_ = library_->FTakCreateFromStream(&library_->FAdapter, this, &options, nullptr, nullptr);
    if (!handle_) return;
    TakStreamInfo info{};
    // Leaving here keeps initialized_ false while handle_ stays set; the destructor frees it.
    if (library_->FTakGetStreamInfo(handle_, &info) != TAK_RES_OK) return;
    SetStreamInfo(info.ChannelCount, info.SampleRate, info.SampleBits, info.SampleCount);
    // Reads divide the byte count by BytesPerBlock, so a format that yields 0 must not come up as
    // initialized.
    initialized_ = BytesPerBlock() > 0;
}

TZOLVTakDecoder::~TZOLVTakDecoder() {
    // Runs before the base releases the stream, so the library can still use its callbacks while
    // it is destroyed.
    if (handle_) library_->FTakDestroy(handle_);
}

Int64 TZOLVTakDecoder::DoGetPosition() {
    return handle_ ? library_->FTakGetReadPos(handle_) : 0;
}

bool TZOLVTakDecoder::DoSeek(Int64 frame) {
    if (!handle_) return false;
    library_->FTakSeek(handle_, frame);
    return true;
}

Int64 TZOLVTakDecoder::DoRead(void* buffer, Integer frames) {
    int32_t read = 0;
    // Frames delivered before an error still count: an error with read at 512 returns 512, and the
    // caller gets them. A null handle returns 0.
    if (!handle_ || library_->FTakReadAudio(handle_, buffer, frames, &read) != TAK_RES_OK)
        return read > 0 ? read : 0;
    return read;
}

// --- TZOLVTAKDecoderExtension -----------------------------------------------------------------

ComPtr<TZOLVCustomLibraryDecoder> TZOLVTAKDecoderExtension::NewDecoder(IZOLVStream* stream) {
    return ComPtr<TZOLVCustomLibraryDecoder>(new TZOLVTakDecoder(library_, stream));
}

// --- TZOLVTakPlugin ---------------------------------------------------------------------------

TZOLVTakPlugin::TZOLVTakPlugin(HMODULE module, const UnicodeString& fileName, TZOLVPluginManager* manager)
    : TZOLVCustomLibraryDecoderPlugin(module, fileName, manager, std::make_unique<TZOLVTakLibrary>(module),
                                      u"TAK Decoder", u"*.tak;", u"TAK Files") {}

bool TZOLVTakPlugin::IsSupported(HMODULE module) {
    // The single lookup turns away unrelated modules before the full set is looked up by a
    // temporary object.
    return GetProcAddress(module, "tak_SSD_Create_FromStream") && TZOLVTakLibrary(module).Initialized();
}

ComPtr<IZOLVExtensionAudioDecoder> TZOLVTakPlugin::NewExtension() {
    return ComPtr<IZOLVExtensionAudioDecoder>(new TZOLVTAKDecoderExtension(Library()));
}

namespace {
// Registration is a side effect of initializing this constant.
const bool kTakRegistered =
    (PluginRegisterDefaultKind(PluginKindOf<TZOLVTakPlugin>(u"TZOLVTakPlugin")), true);
} // namespace
