/*
 * Connects the OptimFROG library to the core's decoder interface. The library object looks up the
 * calls by name and fills one table of stream callbacks. A decoder opens a library instance with
 * that table and itself as the user pointer, so the library's reads and seeks come back through
 * the callbacks to that decoder's own stream. The factory and its decoders keep a plain pointer to
 * the library object, which therefore has to outlive them. A static initializer registers the
 * plug-in kind.
 */
#include "shared/core/ZOLV.Plugins.Input.OptimFROG.h"

#include "platform/rtl/NumberConv.h"

ZOLV_CLASS_IMPL(TZOLVOptimFROGDecoder)
ZOLV_CLASS_IMPL(TZOLVOptimFROGDecoderExtension)
ZOLV_CLASS_IMPL(TZOLVOptimFROGPlugin)

namespace {
namespace ofrStream {
// The user pointer is the `this` given to OpenExt. The cast from void* is unchecked, so nothing
// but a TZOLVOptimFROGDecoder may be passed there.
IZOLVStream* StreamOf(void* user) {
    return user ? static_cast<TZOLVOptimFROGDecoder*>(user)->Stream() : nullptr;
}

// Reports success without touching the stream, which the decoder's own reference keeps until the
// decoder dies.
int32_t Close(void*) {
    return 1;
}

int32_t Read(void* user, void* buffer, uint32_t count) {
    IZOLVStream* stream = StreamOf(user);
    if (!stream || !buffer) return 0;
    // The unsigned count is capped so that the result fits int32_t: 0xFFFFFFFF asks for 2147483647
    // bytes.
    const int64_t got = stream->Read(buffer, std::min<int64_t>(count, 0x7FFFFFFF));
    // A negative result from the stream reaches the library as 0 bytes.
    return int32_t(std::max<int64_t>(0, got));
}

int32_t Eof(void* user) {
    IZOLVStream* stream = StreamOf(user);
    // A missing stream counts as ended.
    return !stream || stream->GetPosition() == stream->GetSize();
}

int32_t Seekable(void*) {
    return 1;
}

int64_t Length(void* user) {
    IZOLVStream* stream = StreamOf(user);
    return stream ? stream->GetSize() : 0;
}

int64_t Position(void* user) {
    IZOLVStream* stream = StreamOf(user);
    return stream ? stream->GetPosition() : 0;
}

int32_t Seek(void* user, int64_t position) {
    return ZOLVStreamSeekExact(StreamOf(user), position);
}

} // namespace ofrStream
} // namespace

// --- TZOLVOptimFromLibrary --------------------------------------------------------------------

TZOLVOptimFromLibrary::TZOLVOptimFromLibrary(HMODULE module) : TZOLVCustomDecoderLibrary(module) {
    Take("OptimFROG_close", Close);
    Take("OptimFROG_createInstance", CreateInstance);
    Take("OptimFROG_destroyInstance", DestroyInstance);
    Take("OptimFROG_getInfo", GetInfo);
    Take("OptimFROG_getPos", GetPos);
    Take("OptimFROG_openExt", OpenExt);
    Take("OptimFROG_read", ReadFrames);
    Take("OptimFROG_seekPoint", SeekPoint);
    Take("OptimFROG_getVersion", GetVersion);
    // One missing export leaves its pointer null and the whole library uninitialized.
    initialized_ = Close && CreateInstance && DestroyInstance && GetInfo && GetPos && OpenExt && ReadFrames &&
                   SeekPoint && GetVersion;
    namespace io = ofrStream;
    // Filled by position, so the order must follow the members of TOptimFROGReadInterface.
    Reader = {&io::Close, &io::Read, &io::Eof, &io::Seekable, &io::Length, &io::Position, &io::Seek};
}

UnicodeString TZOLVOptimFromLibrary::VersionText() const {
    // 5100 becomes "5.100"; without the call the text is "0.0".
    const uint32_t version = GetVersion ? GetVersion() : 0;
    return IntToStr(version / 1000) + u"." + IntToStr(version % 1000);
}

// --- TZOLVOptimFROGDecoder --------------------------------------------------------------------

TZOLVOptimFROGDecoder::TZOLVOptimFROGDecoder(TZOLVOptimFromLibrary* library, IZOLVStream* stream)
    : TZOLVCustomLibraryDecoder(stream), library_(library) {
    instance_ = library_->CreateInstance();
    if (!instance_) return;
    // The library may call back before this returns. That works because the base class, which
    // holds the stream, is already built.
    opened_ = library_->OpenExt(instance_, &library_->Reader, this, 0) != 0;
    TOptimFROGInfo info{};
    if (opened_ && library_->GetInfo(instance_, &info))
        SetStreamInfo(Integer(info.Channels), Integer(info.SampleRate), Integer(info.BitsPerSample),
                      info.TotalFrames);
    initialized_ = opened_;
}

TZOLVOptimFROGDecoder::~TZOLVOptimFROGDecoder() {
    // Only an opened instance is closed, but a created one is destroyed either way. The base still
    // holds the stream here, so callbacks during Close can reach it.
    if (!instance_) return;
    if (opened_) library_->Close(instance_);
    library_->DestroyInstance(instance_);
}

Int64 TZOLVOptimFROGDecoder::DoGetPosition() {
    return instance_ ? library_->GetPos(instance_) : 0;
}

bool TZOLVOptimFROGDecoder::DoSeek(Int64 frame) {
    return instance_ && library_->SeekPoint(instance_, frame) != 0;
}

Int64 TZOLVOptimFROGDecoder::DoRead(void* buffer, Integer frames) {
    return instance_ ? library_->ReadFrames(instance_, buffer, uint32_t(frames)) : 0;
}

// --- TZOLVOptimFROGDecoderExtension -----------------------------------------------------------

ComPtr<TZOLVCustomLibraryDecoder> TZOLVOptimFROGDecoderExtension::NewDecoder(IZOLVStream* stream) {
    return ComPtr<TZOLVCustomLibraryDecoder>(new TZOLVOptimFROGDecoder(library_, stream));
}

// --- TZOLVOptimFROGPlugin ---------------------------------------------------------------------

TZOLVOptimFROGPlugin::TZOLVOptimFROGPlugin(HMODULE module, const UnicodeString& fileName,
                                           TZOLVPluginManager* manager)
    : TZOLVCustomLibraryDecoderPlugin(module, fileName, manager,
                                      std::make_unique<TZOLVOptimFromLibrary>(module), u"OptimFROG Decoder",
                                      u"*.ofr;*.ofs;", u"OptimFROG Files") {}

bool TZOLVOptimFROGPlugin::IsSupported(HMODULE module) {
    // The single lookup turns away unrelated modules before a temporary library object looks up
    // the full set.
    return GetProcAddress(module, "OptimFROG_createInstance") && TZOLVOptimFromLibrary(module).Initialized();
}

ComPtr<IZOLVExtensionAudioDecoder> TZOLVOptimFROGPlugin::NewExtension() {
    return ComPtr<IZOLVExtensionAudioDecoder>(new TZOLVOptimFROGDecoderExtension(Library()));
}

namespace {
// The comma expression exists for its side effect: registration runs during static initialization.
const bool kOptimFROGRegistered =
    (PluginRegisterDefaultKind(PluginKindOf<TZOLVOptimFROGPlugin>(u"TZOLVOptimFROGPlugin")), true);
} // namespace
