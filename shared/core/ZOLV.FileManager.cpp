/*
 * Answers questions about media files and virtual tracks held in container files, opens streams on
 * them and expands names into playable entries, all through one shared manager. File information
 * comes from the first source that answers: the cache for ordinary files or the virtual file
 * itself for tracks, then providers, then an audio decoder. Container expansion fills a virtual
 * file cache that later lookups, source names and streams rely on. The same extension list serves
 * providers, container expanders and object expanders, each picked out by the interface it
 * supports. The manager must exist before FileManager() is called, which throws otherwise.
 */
#include "shared/core/ZOLV.FileManager.h"

#include "platform/rtl/ModuleInit.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/UpdateScope.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.Shell.h"
#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.FileInfo.Adapter.h"
#include "shared/core/ZOLV.Plugins.h"
#include "shared/core/ZOLV.TagsLibrary.h"

#include <cmath>

ZOLV_CLASS_IMPL(TZOLVFileManager)

bool SplitFilesToSubTracks = true;

namespace {
// The owning pointer is a function static, so it is built on first use and does not depend on the
// order in which globals of other units are initialised.
std::unique_ptr<TZOLVFileManager>& TheInstance() {
    static std::unique_ptr<TZOLVFileManager> instance;
    return instance;
}

TZOLVFileManagerFileGetInfoOptions OptionsFromFlags(Cardinal flags) {
    // With this flag set, the set leaves out fgioAskAudioDecoders, so no decoder is opened and a
    // file that only a decoder could describe ends in failure.
    if (flags & ZOLV_FILEINFO_FLAGS_NO_DECODERS) return {fgioAskCache, fgioAskVirtuals, fgioAskProviders};
    return AllFileGetInfoOptions();
}

// Takes a decoder's error report and forgets it: the information calls have no one to show it
// to, and a decoders service may refuse to work without a place for its report.
class TErrorSink : public TInterfacedObject, public IZOLVErrorInfo {
    ZOLV_CLASS(TErrorSink, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVErrorInfo)
public:
    HRESULT GetInfo(Integer* code, IZOLVString** message, IZOLVString** details) noexcept override {
        // Each out parameter is optional and is cleared before the failure returns, so a caller
        // that ignores the result does not read a stale pointer.
        if (code) *code = 0;
        if (message) *message = nullptr;
        if (details) *details = nullptr;
        return E_FAIL;
    }
    HRESULT GetInfoFormatted(IZOLVString** text) noexcept override {
        if (text) *text = nullptr;
        return E_FAIL;
    }
    HRESULT SetInfo(Integer, IZOLVString*, IZOLVString*) noexcept override { return S_OK; }
};

ComPtr<IZOLVErrorInfo> NewErrorSink() {
    return ComPtr<IZOLVErrorInfo>(new TErrorSink());
}

template <class I> ComPtr<I> Query(const ComPtr<IUnknown>& obj) {
    ComPtr<I> result;
    // The result stays null when the object is null or lacks the interface, so callers test the
    // pointer instead of an HRESULT. This is how one mixed extension list can be filtered by kind.
    if (obj) obj->QueryInterface(I::IID, result.ReleaseAndGetAddressOf());
    return result;
}

// The providers of kind I, the latest first, until one fills the information.
template <class I, class Source>
bool AskProviders(const TZOLVREWSInterfaceList& extensions, Source* source, IZOLVFileInfo* info) {
    // An extension that lacks interface I, or whose call fails, returns false here and the walk
    // goes on. Reverse order lets a provider registered later be asked before the tags library
    // that the constructor adds.
    return extensions.Notify(
        [&](const ComPtr<IUnknown>& extension) {
            auto provider = Query<I>(extension);
            return provider && SUCCEEDED(provider->GetFileInfo(source, info));
        },
        TVUXNotifyOrder::Reverse);
}

// A decoder of the core's decoders service for a name or a stream; nil without one.
ComPtr<IZOLVAudioDecoder> OpenDecoder(TZOLVCore* core, IZOLVString* name, IZOLVStream* stream) {
    ComPtr<IZOLVServiceAudioDecoders> decoders;
    ComPtr<IZOLVAudioDecoder> decoder;
    // The service is looked up on each call and not kept, so the manager holds no reference to it
    // between requests. A null decoder is the one sign of failure callers see.
    if (FAILED(core->QueryInterface(IZOLVServiceAudioDecoders::IID, decoders.ReleaseAndGetAddressOf())))
        return decoder;
    // A stream wins over a name when one is given. The temporary error sink lives until the end of
    // the full expression, so it is valid throughout the call.
    const HRESULT hr = stream
                           ? decoders->CreateDecoderForStream(stream, 0, NewErrorSink().Get(), decoder.Out())
                           : decoders->CreateDecoderForFileURI(name, 0, NewErrorSink().Get(), decoder.Out());
    // Drops anything the service may have stored before failing, so a non-null result always means
    // that creation succeeded.
    if (FAILED(hr)) decoder = nullptr;
    return decoder;
}
} // namespace
ZOLV_CLASS_IMPL(TErrorSink)

TZOLVFileManager* FileManager() {
    // Use this accessor where the manager is required; code that can work without it calls
    // Instance() and tests for null.
    TZOLVFileManager* manager = TZOLVFileManager::Instance();
    if (!manager) throw Exception(u"File Manager is nil");
    return manager;
}

TZOLVFileManager* TZOLVFileManager::Instance() {
    return TheInstance().get();
}

TZOLVFileManager* TZOLVFileManager::CreateInstance(TZOLVCore* core) {
    // A second call returns the existing manager and ignores its core argument.
    if (!TheInstance()) {
        TheInstance() = std::make_unique<TZOLVFileManager>(core);
        // A plug-in's expanders and tracks go with it: its containers must not stay cached.
        TZOLVPluginPresenter::SetWithdrawHook([] {
            // The hook captures nothing and looks the manager up when it fires, so it cannot hold
            // a pointer to a destroyed one.
            if (TZOLVFileManager* manager = Instance()) manager->VirtualFileCache()->Flush();
        });
    }
    return TheInstance().get();
}

void TZOLVFileManager::FreeInstance() {
    if (!TheInstance()) return;
    // The hook goes first, so no withdrawal can reach the cache while it is being torn down. The
    // reset then empties the shared pointer before the destructor runs, so Instance() is already
    // null during destruction.
    TZOLVPluginPresenter::SetWithdrawHook(nullptr);
    TheInstance().reset();
}

TZOLVFileManager::TZOLVFileManager(TZOLVCore* core)
    : core_(core), infoCache_(std::make_unique<TZOLVFileInfoCache>()),
      knownFormats_(std::make_unique<TZOLVFileManagerKnownFormats>()),
      virtualFiles_(std::make_unique<TZOLVVirtualFileCacheList>()) {
    // Built-in extensions are added before the services are registered, so a client that finds the
    // service already has directories, shortcuts and tags handled. The casts choose which
    // interface's IUnknown goes into the list.
    extensions_.Add(ComPtr<IUnknown>(
        static_cast<IZOLVFileManagerObjectExpander*>(new TZOLVFileManagerExpanderDirectory())));
    extensions_.Add(ComPtr<IUnknown>(
        static_cast<IZOLVFileManagerObjectExpander*>(new TZOLVFileManagerExpanderShortcut())));
    extensions_.Add(ZOLVTagsLibraryCreateFileInfoProvider());
    // The core is given plain pointers to this object and to a member of it, both owned here. The
    // destructor must therefore take them back, and the core has to outlive the manager.
    core_->RegisterService(static_cast<IZOLVServiceFileManager*>(this));
    core_->RegisterService(static_cast<IZOLVServiceFileFormats*>(knownFormats_.get()));
}

TZOLVFileManager::~TZOLVFileManager() {
    // Runs in the destructor body, while knownFormats_ is still alive; members are destroyed only
    // after the body ends. The order is the reverse of registration.
    core_->UnregisterService(static_cast<IZOLVServiceFileFormats*>(knownFormats_.get()));
    core_->UnregisterService(static_cast<IZOLVServiceFileManager*>(this));
}

// --- File information ---------------------------------------------------------------------------

HRESULT TZOLVFileManager::InternalFileGetInfo(IZOLVString* nameObject, const UnicodeString& fileName,
                                              IZOLVFileInfo* info,
                                              TZOLVFileManagerFileGetInfoOptions options) {
    // Null information, an empty name and a URL are refused before anything is touched, so the
    // caller's info keeps its old content in these cases.
    if (!info || fileName.empty() || IsUrlFileName(fileName)) return E_INVALIDARG;
    WIN32_FIND_DATAW findData{};
    double clipDuration = -1.0;
    HRESULT result = E_FAIL;
    {
        // The scope object covers the reset and all the filling below it, and the inner block
        // closes it before the method returns.
        const rtl::UpdateScope update(*info);
        info->Reset();
        const bool isVirtual = TZOLVFileURI::IsVirtual(fileName);
        // Virtual names skip the file information cache here and again when results are stored,
        // because their data comes from the container's own entry.
        if (!isVirtual && options.Contains(fgioAskCache)) {
            // Fetched before any provider reads the file, so a change made meanwhile shows.
            if (options.Contains(fgioAskProviders)) TZOLVFileInfoCache::GetFileData(fileName, findData);
            if (infoCache_->Get(fileName, info, findData)) result = S_OK;
        }
        // From here on each source is tried only while the result is still a failure, so the order
        // of these blocks is the order of preference: virtual file, providers, decoder.
        if (FAILED(result) && isVirtual && options.Contains(fgioAskVirtuals)) {
            ComPtr<IZOLVVirtualFile> file;
            if (GetVirtualFile(fileName, file)) {
                result = file->GetFileInfo(info);
                double start = 0, finish = 0;
                if (SUCCEEDED(result) &&
                    SUCCEEDED(file->GetValueAsFloat(ZOLV_VIRTUALFILE_CLIPSTART, &start)) &&
                    SUCCEEDED(file->GetValueAsFloat(ZOLV_VIRTUALFILE_CLIPFINISH, &finish)))
                    clipDuration = finish - start;
            }
        }
        if (FAILED(result) && options.Contains(fgioAskProviders) &&
            AskProviders<IZOLVExtensionFileInfoProvider>(extensions_, nameObject, info))
            result = S_OK;
        if (FAILED(result) && options.Contains(fgioAskAudioDecoders)) {
            if (ComPtr<IZOLVAudioDecoder> decoder = OpenDecoder(core_, nameObject, nullptr)) {
                // Both steps run and either one is enough. The decoder may supply tags, while the
                // second step measures the stream and writes duration, channels, sample rate and
                // size over what is there.
                if (decoder->GetFileInfo(info)) result = S_OK;
                if (TZOLVFileManagerHelper::GetFileInfoFromAudioStream(fileName, info, clipDuration,
                                                                       decoder.Get()))
                    result = S_OK;
            }
        }
        if (SUCCEEDED(result) && !isVirtual) infoCache_->Add(fileName, info, findData);
        // Set after the cache has stored the result, and also when no source answered, so after a
        // failed call info still names the file that was asked about.
        info->SetValueAsObject(ZOLV_FILEINFO_FILENAME, nameObject);
    }
    return result;
}

HRESULT TZOLVFileManager::FileGetInfo(IZOLVString* fileName, IZOLVFileInfo* info,
                                      TZOLVFileManagerFileGetInfoOptions options) {
    const UnicodeString name = TZOLVStringHelper::GetData(fileName);
    if (!fileName) return InternalFileGetInfo(nullptr, name, info, options);
    return InternalFileGetInfo(fileName, name, info, options);
}

bool TZOLVFileManager::FileGetInfo(const UnicodeString& fileName, IZOLVFileInfo* info,
                                   TZOLVFileManagerFileGetInfoOptions options) {
    // Callers with a plain string get the name wrapped once, because providers and decoders take
    // it as an interface while the cache and file calls take the string.
    ComPtr<IZOLVString> name = MakeStringAdapter(fileName);
    return SUCCEEDED(InternalFileGetInfo(name.Get(), fileName, info, options));
}

bool TZOLVFileManager::FileGetInfo(const UnicodeString& fileName, TNUQCustomFileInfo* info,
                                   TZOLVFileManagerFileGetInfoOptions options) {
    if (!info) return false;
    // Wraps the plain record so that both kinds of information object go through the same sources.
    // The null test has to come first, since the wrapped pointer would no longer be null.
    ComPtr<IZOLVFileInfo> adapter(new TZOLVFileInfoAdapter(info, false));
    return FileGetInfo(fileName, adapter.Get(), options);
}

HRESULT TZOLVFileManager::FileGetInfo(IZOLVStream* stream, IZOLVFileInfo* info,
                                      TZOLVFileManagerFileGetInfoOptions options) {
    if (!stream || !info) return E_INVALIDARG;
    // This value also stands when no source recognises the stream, so callers get E_INVALIDARG
    // here where the file name route gives E_FAIL. There is no cache step, as a stream has no name
    // to be stored under.
    HRESULT result = E_INVALIDARG;
    {
        const rtl::UpdateScope update(*info);
        info->Reset();
        if (options.Contains(fgioAskProviders) &&
            AskProviders<IZOLVExtensionFileInfoProviderEx>(extensions_, stream, info))
            result = S_OK;
        if (FAILED(result) && options.Contains(fgioAskAudioDecoders)) {
            ComPtr<IZOLVAudioDecoder> decoder = OpenDecoder(core_, nullptr, stream);
            // The stream is measured only when the decoder gives no information of its own. The
            // clip length of -1.0 means the whole stream, since only positive values limit it.
            if (decoder && (decoder->GetFileInfo(info) || TZOLVFileManagerHelper::GetFileInfoFromAudioStream(
                                                              stream, info, -1.0, decoder.Get())))
                result = S_OK;
        }
    }
    return result;
}

HRESULT TZOLVFileManager::GetFileInfoFromFileURI(IZOLVString* fileURI, Cardinal flags,
                                                 IZOLVFileInfo* info) noexcept {
    // The method is noexcept, so an exception that got out would end the process; the work
    // therefore runs inside ApiGuard.
    return ApiGuard([&] { return FileGetInfo(fileURI, info, OptionsFromFlags(flags)); });
}

HRESULT TZOLVFileManager::GetFileInfoFromStream(IZOLVStream* stream, Cardinal flags,
                                                IZOLVFileInfo* info) noexcept {
    return ApiGuard([&] { return FileGetInfo(stream, info, OptionsFromFlags(flags)); });
}

// --- Virtual files --------------------------------------------------------------------------------

bool TZOLVFileManager::IsFailedContainer(const UnicodeString& fileName) {
    std::lock_guard<std::mutex> guard(failedLock_);
    return failedContainers_.count(fileName) != 0;
}

// Finds a track by its URI, expanding its container on the first request. The steps go from cheap
// to costly: cached part, name parsing, known failures, cached container, and only then the
// expanders. On false, file is null.
bool TZOLVFileManager::GetVirtualFile(const UnicodeString& fileURI, ComPtr<IZOLVVirtualFile>& file) {
    file = nullptr;
    if (virtualFiles_->Get(fileURI, file)) return true;
    UnicodeString containerName;
    if (!TZOLVFileURI::Parse(fileURI, containerName)) return false;
    if (IsFailedContainer(containerName)) return false;
    // A container is expanded once: a part it does not hold is not looked for again.
    ComPtr<IZOLVFileContainer> container;
    if (virtualFiles_->GetContainer(containerName, container)) return false;
    if (!ExpandContainer(containerName, WideFileGetAttr(containerName), container)) {
        // The failure is remembered so that later requests for the same container do not run the
        // expanders again. The lock covers just the set, not the expansion, so a slow expander
        // does not hold up other lookups.
        std::lock_guard<std::mutex> guard(failedLock_);
        failedContainers_.insert(containerName);
        return false;
    }
    virtualFiles_->Add(container.Get());
    // Asks the cache again instead of assuming success: the container may have expanded well and
    // still not hold this part.
    return virtualFiles_->Get(fileURI, file);
}

HRESULT TZOLVFileManager::GetVirtualFile(IZOLVString* fileURI, Cardinal, IZOLVVirtualFile** file) noexcept {
    if (!file) return E_INVALIDARG;
    *file = nullptr;
    // The out pointer was cleared beforehand, so it is null on failure. On success Detach hands
    // the reference to the caller, who must release it.
    return ApiGuard([&] {
        ComPtr<IZOLVVirtualFile> found;
        if (!GetVirtualFile(TZOLVStringHelper::GetData(fileURI), found)) return E_FAIL;
        *file = found.Detach();
        return S_OK;
    });
}

// Gives a track that agrees with its container at the moment of playing. If Synchronize fails, the
// cached container is flushed and the second lookup expands it afresh; file ends up null when the
// part has gone.
void TZOLVFileManager::GetVirtualFileForPlaying(const UnicodeString& fileURI,
                                                ComPtr<IZOLVVirtualFile>& file) {
    if (!GetVirtualFile(fileURI, file) || SUCCEEDED(file->Synchronize())) return;
    virtualFiles_->Flush(TZOLVFileURI::GetContainerFileName(fileURI));
    GetVirtualFile(fileURI, file);
}

bool TZOLVFileManager::ExpandContainer(const UnicodeString& fileName, ComPtr<IZOLVFileContainer>& container) {
    return ExpandContainer(fileName, WideFileGetAttr(fileName), container);
}

bool TZOLVFileManager::ExpandContainer(const UnicodeString& fileName, Integer attributes,
                                       TZOLVFileManagerExpandAttributes* expandAttributes,
                                       ComPtr<IZOLVFileContainer>& container) {
    container = nullptr;
    // Missing attributes, or attributes without this key, allow expansion; only an explicit false
    // turns it off.
    if (expandAttributes && !expandAttributes->GetAsBool(u"fmaExpandContainers", true)) return false;
    return ExpandContainer(fileName, attributes, container);
}

bool TZOLVFileManager::ExpandContainer(const UnicodeString& fileName, Integer attributes,
                                       ComPtr<IZOLVFileContainer>& container) {
    container = nullptr;
    // Folders are left to the object expanders, so no container expander is asked about one.
    if (TZOLVFileManagerAttrsHelper::IsDirectory(attributes)) return false;
    ComPtr<IZOLVString> name = MakeStringAdapter(fileName);
    return extensions_.Notify([&](const ComPtr<IUnknown>& extension) {
        auto expander = Query<IZOLVExtensionFileExpander>(extension);
        if (!expander) return false;
        ComPtr<IZOLVObjectList> files;
        // Starts as a failure so that an expander that throws before the assignment is rejected by
        // the test below, even if it had already stored a list.
        HRESULT hr = E_UNEXPECTED;
        try {
            hr = expander->Expand(name.Get(), files.Out(), nullptr);
        } catch (...) {
            // A failing expander only means "not a container of mine": the next one is asked.
        }
        if (FAILED(hr) || !files) return false;
        ComPtr<TZOLVFileContainer> made(new TZOLVFileContainer(files.Get()));
        // An expander may succeed with an empty list. That counts as not taken, so the next one
        // gets its turn and the file can still be added as a plain file.
        if (made->GetChildCount() == 0) return false;
        container = made;
        return true;
    });
}

// --- Streams --------------------------------------------------------------------------------------

HRESULT TZOLVFileManager::CreateStreamForFile(const UnicodeString& fileName, Cardinal flags, Int64 offset,
                                              Int64 size, ComPtr<IZOLVStream>& stream) {
    stream = nullptr;
    return ApiGuard([&] {
        // The branches below are in order of precedence: a clip, then mapping, then create, then
        // read and write, then plain reading. With both create and read-write set, the file is
        // created.
        const bool writing = (flags & (ZOLV_FILESTREAM_CREATE | ZOLV_FILESTREAM_READWRITE)) != 0;
        std::unique_ptr<TVUXFileStream> file;
        bool readOnly = true;
        // A clip needs a start of zero or more and a positive size. Offset 0 with size -1 fails
        // this test and opens the whole file; offset 1000 with size 500 gives a clip. Clips and
        // mapped files refuse the writing flags.
        if (offset >= 0 && size > 0) {
            if (writing) return E_INVALIDARG;
            file = std::make_unique<TVUXClippedFileStream>(fileName, offset, size);
        } else if (flags & ZOLV_FILESTREAM_MAP) {
            if (writing) return E_INVALIDARG;
            file = std::make_unique<TVUXMappedFileStream>(fileName);
        } else if (flags & ZOLV_FILESTREAM_CREATE) {
            file = std::make_unique<TVUXFileStream>(fileName, fmCreate);
            readOnly = false;
        } else if (flags & ZOLV_FILESTREAM_READWRITE) {
            file = std::make_unique<TVUXFileStream>(fileName, fmOpenReadWrite);
            readOnly = false;
        } else {
            file = std::make_unique<TVUXFileStream>(fileName, fmOpenRead | fmShareDenyNone);
        }
        if (!file->GetIsValid()) {
            // Read before any other call can change the thread's last error. A zero code would
            // turn into a success value, so E_FAIL is returned in that case.
            const DWORD error = GetLastError();
            return error ? ZOLV_HRESULT_FROM_WIN32(error) : E_FAIL;
        }
        // release() passes ownership of the file to the adapter, so the file closes with the
        // stream and not at the end of this function.
        stream = ComPtr<IZOLVStream>(
            static_cast<IZOLVFileStream*>(new TZOLVFileStreamAdapterEx(file.release(), readOnly)));
        return S_OK;
    });
}

HRESULT TZOLVFileManager::CreateStreamForFile(IZOLVString* fileName, Cardinal flags, Int64 offset, Int64 size,
                                              IZOLVStream** stream) noexcept {
    if (!stream) return E_INVALIDARG;
    *stream = nullptr;
    return ApiGuard([&] {
        ComPtr<IZOLVStream> made;
        // The inner call clears its stream first, so on failure a null is detached and the
        // caller's pointer stays null.
        const HRESULT hr =
            CreateStreamForFile(TZOLVStringHelper::GetData(fileName), flags, offset, size, made);
        *stream = made.Detach();
        return hr;
    });
}

HRESULT TZOLVFileManager::CreateStreamForFileURI(const UnicodeString& fileURI, ComPtr<IZOLVVirtualFile>& file,
                                                 ComPtr<IZOLVStream>& stream) {
    file = nullptr;
    stream = nullptr;
    return ApiGuard([&] {
        // Must run before GetAudioSource below: it brings the container into the cache, which is
        // the only place GetAudioSource looks for a track's source.
        GetVirtualFileForPlaying(fileURI, file);
        if (file && SUCCEEDED(file->CreateStream(stream.Out())) && stream) return S_OK;
        // Reached for ordinary files and for tracks that cannot make their own stream. Zero flags
        // and size -1 open the whole source for reading; file stays set if a track was found.
        return CreateStreamForFile(GetAudioSource(fileURI), 0, 0, -1, stream);
    });
}

HRESULT TZOLVFileManager::CreateStreamForFileURI(IZOLVString* fileURI, IZOLVVirtualFile** file,
                                                 IZOLVStream** stream) noexcept {
    // Both outputs are cleared before the argument check, so a caller who passes one null still
    // finds the other pointer emptied.
    if (file) *file = nullptr;
    if (stream) *stream = nullptr;
    if (!file || !stream) return E_INVALIDARG;
    return ApiGuard([&] {
        ComPtr<IZOLVVirtualFile> madeFile;
        ComPtr<IZOLVStream> madeStream;
        const HRESULT hr = CreateStreamForFileURI(TZOLVStringHelper::GetData(fileURI), madeFile, madeStream);
        *file = madeFile.Detach();
        *stream = madeStream.Detach();
        return hr;
    });
}

// --- Names ----------------------------------------------------------------------------------------

UnicodeString TZOLVFileManager::GetAudioSource(const UnicodeString& fileName) {
    ComPtr<IZOLVVirtualFile> file;
    // Reads the cache only and never expands. For a track of a cue sheet the answer is the audio
    // file once the sheet is cached, and the sheet's own path before that.
    if (virtualFiles_->Get(fileName, file)) {
        ComPtr<IUnknown> source;
        UnicodeString text;
        if (SUCCEEDED(file->GetValueAsObject(ZOLV_VIRTUALFILE_AUDIOSOURCE, IUnknown::IID,
                                             source.ReleaseAndGetAddressOf())) &&
            TZOLVStringHelper::TryGetData(source.Get(), text))
            return text;
    }
    return TZOLVFileURI::GetContainerFileName(fileName);
}

UnicodeString TZOLVFileManager::GetAudioSourcePath(const UnicodeString& fileName) {
    // Gives the folder of the audio itself, which can differ from the folder of the container that
    // lists it.
    return WideExtractFilePath(GetAudioSource(fileName));
}

bool TZOLVFileManager::IsFileExists(const UnicodeString& fileName) {
    // A URL is taken to exist without any network access, so true does not promise that it can be
    // opened.
    if (IsUrlFileName(fileName)) return true;
    ComPtr<IZOLVVirtualFile> file;
    // A track that can be found answers for itself. One that cannot, for example after its
    // container failed to expand, falls through and is judged by whether the container file
    // exists.
    if (TZOLVFileURI::IsVirtual(fileName) && GetVirtualFile(fileName, file))
        return file->IsExists() != ZOLV_FALSE;
    return TZOLVFileManagerAttrsHelper::IsFile(WideFileGetAttr(TZOLVFileURI::GetContainerFileName(fileName)));
}

UnicodeString TZOLVFileManager::FileGetFormat(const UnicodeString& fileName) {
    ComPtr<IZOLVVirtualFile> file;
    // Three answers are tried in turn: the format the track states, the format of its audio
    // source's name, and the format of the container's name. A cue track with no stated format and
    // the source a.flac is thus judged by a.flac and not by the sheet.
    if (TZOLVFileURI::IsVirtual(fileName) && GetVirtualFile(fileName, file)) {
        ComPtr<IUnknown> value;
        UnicodeString text;
        if (SUCCEEDED(file->GetValueAsObject(ZOLV_VIRTUALFILE_FORMAT, IUnknown::IID,
                                             value.ReleaseAndGetAddressOf())) &&
            TZOLVStringHelper::TryGetData(value.Get(), text) && !text.empty())
            return text;
        // value and text are used a second time; ReleaseAndGetAddressOf frees the object from the
        // first query before the new one is stored.
        if (SUCCEEDED(file->GetValueAsObject(ZOLV_VIRTUALFILE_AUDIOSOURCE, IUnknown::IID,
                                             value.ReleaseAndGetAddressOf())) &&
            TZOLVStringHelper::TryGetData(value.Get(), text) && !text.empty())
            return WideExtractFileFormat(text);
    }
    return WideExtractFileFormat(TZOLVFileURI::GetContainerFileName(fileName));
}

// --- Statistics -----------------------------------------------------------------------------------

ComPtr<IZOLVFileStatisticsLibrary> TZOLVFileManager::StatisticsLibrary() {
    // Returns a counted reference copied under the lock. Callers then use the library without
    // holding the lock, and a replacement made meanwhile cannot free it under them.
    std::lock_guard<std::mutex> guard(statisticsLock_);
    return statistics_;
}

void TZOLVFileManager::SetStatisticsLibrary(const ComPtr<IZOLVFileStatisticsLibrary>& library) {
    ComPtr<IZOLVFileStatisticsLibrary> old; // released outside the lock
    // The guard has to be declared after old: locals are destroyed in reverse order, so the lock
    // is released first and the old library's destructor cannot run into it.
    std::lock_guard<std::mutex> guard(statisticsLock_);
    old = std::exchange(statistics_, library);
}

double TZOLVFileManager::FileGetMark(const UnicodeString& fileName) {
    TZOLVFileMark mark = 0;
    // Folds a missing library and a file without a mark into 0.0. Use the overload with the out
    // parameter where a mark of zero must be told apart from none.
    return FileGetMark(fileName, mark) ? mark : 0.0;
}

bool TZOLVFileManager::FileGetMark(const UnicodeString& fileName, TZOLVFileMark& mark) {
    ComPtr<IZOLVFileStatisticsLibrary> library = StatisticsLibrary();
    return library && library->GetMark(fileName, mark);
}

bool TZOLVFileManager::FileGetStatistics(const UnicodeString& fileName, TZOLVFileStatistics& statistics) {
    ComPtr<IZOLVFileStatisticsLibrary> library = StatisticsLibrary();
    return library && library->GetStatistics(fileName, statistics);
}

bool TZOLVFileManager::FileSetMark(const UnicodeString& fileName, TZOLVFileMark mark) {
    ComPtr<IZOLVFileStatisticsLibrary> library = StatisticsLibrary();
    // The result says whether a library was there to take the mark, not whether the mark was
    // stored.
    if (!library) return false;
    library->SetMark(fileName, mark);
    return true;
}

void TZOLVFileManager::FileUpdate(TNUQFileInfo* info) {
    // Does nothing while no library is set. The reference taken in the condition lives through the
    // call.
    if (ComPtr<IZOLVFileStatisticsLibrary> library = StatisticsLibrary()) library->Update(info);
}

// --- Expansion ------------------------------------------------------------------------------------

void TZOLVFileManager::AddObjects(TVUXStringList* names, IZOLVFileManagerFilesReceiver* receiver,
                                  TZOLVFileManagerExpandAttributes* expandAttributes) {
    // For callers that do not need to know whether the receiver ended the run early.
    bool stop = false;
    AddObjects(names, receiver, expandAttributes, stop);
}

void TZOLVFileManager::AddObjects(TVUXStringList* names, IZOLVFileManagerFilesReceiver* receiver,
                                  TZOLVFileManagerExpandAttributes* expandAttributes, bool& stop) {
    if (!names) return;
    // stop is shared by the whole chain down to the receiver, so setting it during one name keeps
    // the following names from being started. A value of true on entry adds nothing.
    for (Integer i = 0; i < names->GetCount() && !stop; ++i) {
        ComPtr<INUQFileInfo> keeper;
        // A string in the list may carry a file information object, which travels with the name to
        // the receiver; keeper is null for strings without one.
        Supports(names->GetInterface(i), keeper);
        AddObject(names->GetString(i), keeper.Get(), receiver, expandAttributes, stop);
    }
}

void TZOLVFileManager::AddObject(const UnicodeString& name, INUQFileInfo* keeper,
                                 IZOLVFileManagerFilesReceiver* receiver,
                                 TZOLVFileManagerExpandAttributes* expandAttributes, bool& stop) {
    AddObject(name, WideFileGetAttr(name), keeper, receiver, expandAttributes, stop);
}

void TZOLVFileManager::AddObject(const UnicodeString& name, Integer attributes, INUQFileInfo* keeper,
                                 IZOLVFileManagerFilesReceiver* receiver,
                                 TZOLVFileManagerExpandAttributes* expandAttributes, bool& stop) {
    if (!receiver) return;
    // Expansion comes first, and the name itself is added only if nothing took it, the receiver
    // did not stop and its format passes. A stop during expansion must be tested here, or the
    // unexpanded name would be added after it.
    if (!ExpandObject(name, attributes, receiver, expandAttributes, stop) && !stop &&
        CanAddObject(name, expandAttributes))
        receiver->AddFile(name, keeper, stop);
}

bool TZOLVFileManager::CanAddObject(const UnicodeString& name,
                                    TZOLVFileManagerExpandAttributes* expandAttributes) {
    // The format check is on unless the attributes hold an explicit false, in which case names of
    // unknown formats are let through as well.
    if (expandAttributes && !expandAttributes->GetAsBool(u"CheckExt", true)) return true;
    return knownFormats_->IsSupported(name, AllFileFormatCategories());
}

bool TZOLVFileManager::ExpandObject(const UnicodeString& name, Integer attributes,
                                    IZOLVFileManagerFilesReceiver* receiver,
                                    TZOLVFileManagerExpandAttributes* expandAttributes, bool& stop) {
    ComPtr<IZOLVFileContainer> container;
    // With SplitFilesToSubTracks off, the file goes to the object expanders and, if none takes it,
    // is added whole.
    if (SplitFilesToSubTracks && ExpandContainer(name, attributes, expandAttributes, container)) {
        // Cached before the URIs are handed out, so a receiver that asks about a track at once
        // finds it without a second expansion.
        virtualFiles_->Add(container.Get());
        const Integer count = container->GetChildCount();
        for (Integer i = 0; i < count && !stop; ++i)
            receiver->AddFile(container->GetChildFileURI(i), nullptr, stop);
        // True even when the receiver stopped halfway: the file has been taken and must not be
        // added whole as well.
        return true;
    }
    bool taken = false;
    extensions_.Notify([&](const ComPtr<IUnknown>& extension) {
        // Returning true ends the walk through the extensions. taken is kept apart from that
        // result, so a stop is not reported as an expansion.
        if (stop) return true;
        auto expander = Query<IZOLVFileManagerObjectExpander>(extension);
        taken = expander && expander->Expand(name, attributes, receiver, expandAttributes, stop);
        return taken;
    });
    return taken;
}

// --- Extensions -----------------------------------------------------------------------------------

HRESULT TZOLVFileManager::RegisterExtension(IUnknown* extension) noexcept {
    return ApiGuard([&] {
        if (!extension) return E_INVALIDARG;
        // The list keeps its own reference, so the extension stays alive until it is removed or
        // the manager goes.
        extensions_.Add(ComPtr<IUnknown>(extension));
        return S_OK;
    });
}

HRESULT TZOLVFileManager::UnregisterExtension(IUnknown* extension) noexcept {
    return ApiGuard([&] {
        extensions_.Remove(ComPtr<IUnknown>(extension));
        return S_OK;
    });
}

// --- TZOLVFileManagerHelper -----------------------------------------------------------------------

bool TZOLVFileManagerHelper::GetFileInfoFromAudioStream(const UnicodeString& fileName, IZOLVFileInfo* info,
                                                        double clipDuration, IZOLVAudioDecoder* decoder) {
    TZOLVFileManager* manager = TZOLVFileManager::Instance();
    // The size must be that of the audio and not of a cue sheet of a few kilobytes, because the
    // bit rate is worked out from it. Without a manager the container's name has to do.
    const UnicodeString source =
        manager ? manager->GetAudioSource(fileName) : TZOLVFileURI::GetContainerFileName(fileName);
    return DoGetFileInfo(WideFileSize(source), info, clipDuration, decoder);
}

bool TZOLVFileManagerHelper::GetFileInfoFromAudioStream(IZOLVStream* stream, IZOLVFileInfo* info,
                                                        double clipDuration, IZOLVAudioDecoder* decoder) {
    return stream && DoGetFileInfo(stream->GetSize(), info, clipDuration, decoder);
}

bool TZOLVFileManagerHelper::DoGetFileInfo(Int64 fileSize, IZOLVFileInfo* info, double clipDuration,
                                           IZOLVAudioDecoder* decoder) {
    if (!info || !decoder) return false;
    int32_t sampleRate = 0, channels = 0, format = 0;
    // Nothing is written to info until the stream has been described and its sample format
    // recognised, so a false result leaves it unchanged.
    if (!decoder->GetStreamInfo(&sampleRate, &channels, &format)) return false;
    Integer bits;
    switch (format) {
    case ZOLV_SAMPLE_FORMAT_8BIT:
        bits = 8;
        break;
    case ZOLV_SAMPLE_FORMAT_16BIT:
        bits = 16;
        break;
    case ZOLV_SAMPLE_FORMAT_24BIT:
        bits = 24;
        break;
    case ZOLV_SAMPLE_FORMAT_32BIT:
    case ZOLV_SAMPLE_FORMAT_FLOAT:
        bits = 32;
        break;
    default:
        return false;
    }
    Int64 duration = TNUQStreamInfoUtils::CalcDuration(decoder->GetSize(), channels, bits, sampleRate);
    if (clipDuration > 0) {
        // Seconds become milliseconds, held below 9.0e15 because converting a double too large for
        // Int64 is undefined, and then held to the real length. A clip of 150.0 s in a stream of
        // 600000 ms gives 150000; one of 700.0 s gives 600000.
        const Int64 part = std::min<Int64>(Int64(std::min(clipDuration * 1000.0, 9.0e15)), duration);
        // Needs the full duration, so it comes before duration is replaced. Afterwards size and
        // duration describe the same part, which keeps the bit rate below consistent.
        fileSize = TNUQStreamInfoUtils::CalcFileSize(fileSize, duration, part);
        duration = part;
    }
    info->SetValueAsFloat(ZOLV_FILEINFO_DURATION, double(duration) / 1000.0);
    info->SetValueAsInt32(ZOLV_FILEINFO_CHANNELS, channels);
    info->SetValueAsInt32(ZOLV_FILEINFO_SAMPLERATE, sampleRate);
    // With no usable size, both the bit rate and the size are left out instead of being stored as
    // zero; the result is still true.
    if (fileSize > 0) {
        info->SetValueAsInt32(ZOLV_FILEINFO_BITRATE,
                              Integer(TNUQStreamInfoUtils::CalcBitrate(fileSize, duration)));
        info->SetValueAsInt64(ZOLV_FILEINFO_FILESIZE, fileSize);
    }
    return true;
}

// --- Routines of names ----------------------------------------------------------------------------

bool WideIsRelativeFileName(const UnicodeString& name) {
    // Empty names, names from the root and names with a drive such as C: are not relative. A
    // double slash anywhere also rules a name out, which covers URLs and network paths. A single
    // leading backslash still counts as relative.
    if (name.empty() || name[0] == u'/') return false;
    if (name.size() >= 2 && name[1] == u':') return false;
    return name.find(u"//") == UnicodeString::npos && name.find(u"\\\\") == UnicodeString::npos;
}

UnicodeString WideAbsoluteFileName(const UnicodeString& baseFile, const UnicodeString& name) {
    if (!WideIsRelativeFileName(name)) return name;
    const UnicodeString joined = WideExtractFilePath(baseFile) + name;
    TZOLVFileManager* manager = TZOLVFileManager::Instance();
    // Asking the manager lets names of virtual tracks count as existing; without it only real
    // files do.
    auto exists = [&](const UnicodeString& n) {
        return manager ? manager->IsFileExists(n) : WideFileExists(n);
    };
    // The second reading is tried only if the joined name is missing and the base itself starts at
    // the root.
    if (exists(joined) || baseFile.empty() || baseFile[0] != u'/') return joined;
    // A name written from the root of the base's file system.
    const std::size_t skip = name.find_first_not_of(u"\\/");
    // For the base /music/a.cue and the name \disc\b.flac, the leading backslash is dropped and
    // the result is /disc\b.flac. A name made of slashes alone becomes just "/".
    const UnicodeString rooted = u"/" + name.substr(skip == UnicodeString::npos ? name.size() : skip);
    // The rooted form wins only if it exists; otherwise the joined name is returned, so a missing
    // file is reported beside its base.
    return exists(rooted) ? rooted : joined;
}

UnicodeString WideRelativeFileName(const UnicodeString& name, const UnicodeString& baseFolder) {
    // The trailing delimiter stops a match on half a folder name: with the base /music,
    // /music/a/b.flac becomes a/b.flac while /music2/b.flac is left alone.
    const UnicodeString base = WideIncludeTrailingPathDelimiter(baseFolder);
    // A base of a single delimiter is skipped, so names under the root stay absolute. A name equal
    // to the base is returned whole and not as an empty string. The comparison is case-sensitive.
    if (base.size() > 1 && name.size() > base.size() && name.compare(0, base.size(), base) == 0)
        return name.substr(base.size());
    return name;
}

bool WideJumpToFile(const UnicodeString& fileName) {
    if (fileName.empty()) return false;
    // A track of a cue sheet or an archive is shown as the file that holds it.
    TZOLVFileManager* manager = TZOLVFileManager::Instance();
    return ShellJumpToFile(manager ? manager->GetAudioSource(fileName)
                                   : TZOLVFileURI::GetContainerFileName(fileName));
}

// Ties the manager's life to the module's start and end. Core() is called when the first function
// runs and not at registration, so the core has to be ready by then.
RTL_REGISTER_UNIT(
    "ZOLV.Shared", 200, "ZOLV.FileManager", [] { TZOLVFileManager::CreateInstance(Core()); },
    &TZOLVFileManager::FreeInstance);
