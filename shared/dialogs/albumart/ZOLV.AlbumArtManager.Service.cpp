// The album-art manager and its plug-in service. Threading story: see the header.

#include "shared/dialogs/albumart/ZOLV.AlbumArtManager.Service.h"

#include "platform/rtl/ModuleInit.h"
#include "platform/rtl/SysUtils.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "shared/core/ZOLV.Core.Adapters.Images.h"
#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/core/ZOLV.Core.ApiGuard.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/core/ZOLV.FileInfo.Adapter.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/dialogs/albumart/ZOLV.AlbumArtManager.Search.h"

// Turns requests for covers into search tasks and offers the same to plug-ins through a service
// interface. The manager owns the global options, the catalog list, the plug-in service and the
// cache database, which is opened at first use. Its Get overloads end in DoGet, which builds a
// TZOLVAlbumArtSearchTask with its own options and file data and queues it; the returned handle
// serves WaitFor and Cancel. The plug-in service checks arguments, calls the manager and keeps the
// provider list under a lock, because searches read it from other threads. One manager is created
// at unit start and unregistered at unit end.
ZOLV_CLASS_IMPL(TZOLVAlbumArtManagerOptionsAdapter)
ZOLV_CLASS_IMPL(TZOLVAlbumArtManagerServiceCallbackAdapter)
ZOLV_CLASS_IMPL(TZOLVAlbumArtManagerService)
ZOLV_CLASS_IMPL(TZOLVAlbumArtManager)

// --- Options view ----------------------------------------------------------------------------

HRESULT TZOLVAlbumArtManagerOptionsAdapter::DoGetValueAsInt32(Integer propID, Integer& value) {
    switch (propID) {
    case ZOLV_ALBUMART_OPTION_FIND_IN_FOLDER:
        value = options_->FindInFolder ? 1 : 0;
        return S_OK;
    case ZOLV_ALBUMART_OPTION_FIND_IN_INTERNET:
        value = options_->FindInInternet ? 1 : 0;
        return S_OK;
    case ZOLV_ALBUMART_OPTION_INTERNET_MAX_FILE_SIZE:
        value = options_->GetFindInInternetMaxFileSize();
        return S_OK;
    default:
        return E_INVALIDARG;
    }
}

// Writes go straight through to the options object behind the view. For the service's view that is
// the manager's global set, so later searches see the change; for the view a search gives its
// providers it is that task's own copy.
HRESULT TZOLVAlbumArtManagerOptionsAdapter::DoSetValueAsInt32(Integer propID, Integer value) {
    switch (propID) {
    case ZOLV_ALBUMART_OPTION_FIND_IN_FOLDER:
        options_->FindInFolder = value != 0;
        return S_OK;
    case ZOLV_ALBUMART_OPTION_FIND_IN_INTERNET:
        options_->FindInInternet = value != 0;
        return S_OK;
    case ZOLV_ALBUMART_OPTION_INTERNET_MAX_FILE_SIZE:
        options_->SetFindInInternetMaxFileSize(value);
        return S_OK;
    default:
        return E_INVALIDARG;
    }
}

HRESULT TZOLVAlbumArtManagerOptionsAdapter::DoGetValueAsObject(Integer propID, ComPtr<IUnknown>& obj) {
    switch (propID) {
    case ZOLV_ALBUMART_OPTION_FIND_IN_FOLDER_MASKS:
        obj = MakeStringAdapter(options_->GetFindInFolderMasks());
        return S_OK;
    case ZOLV_ALBUMART_OPTION_FIND_IN_FOLDER_EXTS:
        obj = MakeStringAdapter(options_->FindInFolderExts);
        return S_OK;
    default:
        // Cleared so that a caller that ignores the error does not go on with an old object.
        obj = nullptr;
        return E_INVALIDARG;
    }
}

HRESULT TZOLVAlbumArtManagerOptionsAdapter::DoSetValueAsObject(Integer propID, IUnknown* obj) {
    UnicodeString text;
    // The ID is tested before the text is read; either failure returns E_INVALIDARG and leaves the
    // options unchanged.
    if (propID != ZOLV_ALBUMART_OPTION_FIND_IN_FOLDER_MASKS &&
        propID != ZOLV_ALBUMART_OPTION_FIND_IN_FOLDER_EXTS)
        return E_INVALIDARG;
    if (!TZOLVStringHelper::TryGetData(obj, text)) return E_INVALIDARG;
    if (propID == ZOLV_ALBUMART_OPTION_FIND_IN_FOLDER_MASKS)
        options_->SetFindInFolderMasks(text);
    else
        options_->FindInFolderExts = text;
    return S_OK;
}

// Both pointers belong to the search task, so a callback that keeps one beyond the call needs a
// reference of its own. Either or both may be null.
void TZOLVAlbumArtManagerServiceCallbackAdapter::Receive(IZOLVImage* image, IZOLVImageContainer* container) {
    if (callback_) callback_(image, container, userData_);
}

// --- Plug-in service ---------------------------------------------------------------------------

namespace {

// The two flags are independent: the no-cache flag chooses the starting set, and the original-size
// flag is then added to whichever set was chosen.
TZOLVAlbumArtSearchOptions OptionsOfFlags(Cardinal flags) {
    TZOLVAlbumArtSearchOptions options = (flags & ZOLV_ALBUMART_FLAGS_NOCACHE)
                                             ? TZOLVAlbumArtSearchOptions::FromMask(14)
                                             : AlbumArtDefaultSearchOptions();
    if (flags & ZOLV_ALBUMART_FLAGS_ORIGINAL_SIZE) options += soOriginalSize;
    return options;
}

// Falls back to the user's application data folder while the configuration is not initialized.
// GetLocalDB asks at the first use of the database, and the answer then holds for the life of the
// manager.
UnicodeString DefaultDatabaseFileName() {
    return ConfigIsInitialized() ? ConfigGetPath(ZOLV_PATH_PROFILE) + u"AlbumArts.db"
                                 : ConfigUserAppDataPath() + u"AlbumArts.db";
}

bool NonEmptyText(IUnknown* obj, UnicodeString& text) {
    return TZOLVStringHelper::TryGetData(obj, text) && !text.empty();
}

} // namespace

// The view keeps a pointer to the manager's options, so these must exist before the service is
// created; the manager's constructor creates the service in its body for that reason.
TZOLVAlbumArtManagerService::TZOLVAlbumArtManagerService(TZOLVAlbumArtManager* manager)
    : manager_(manager), optionsView_(new TZOLVAlbumArtManagerOptionsAdapter(manager->GetOptions())) {}

// One object may be a catalog and a provider at once, so both interfaces are tried. An object that
// is neither is accepted with S_OK and ignored. Duplicates are not filtered: a provider registered
// twice is listed twice.
HRESULT TZOLVAlbumArtManagerService::RegisterExtension(IUnknown* extension) noexcept {
    return ApiGuard([&] {
        if (!extension) return E_INVALIDARG;
        ComPtr<IZOLVExtensionAlbumArtCatalog> catalog;
        if (Supports(extension, catalog)) manager_->GetCatalogs()->Add(catalog.Get());
        ComPtr<IZOLVExtensionAlbumArtProvider> provider;
        if (Supports(extension, provider)) {
            // Search tasks copy this list on other threads, so each change to it needs the lock.
            TVUXLockGuard guard(lock_);
            providers_.push_back(provider);
        }
        return S_OK;
    });
}

// Removes each entry of the object, also when it was registered more than once, and returns S_OK
// when there was none. A search that took its copy of the list earlier may still call the provider
// afterwards.
HRESULT TZOLVAlbumArtManagerService::UnregisterExtension(IUnknown* extension) noexcept {
    return ApiGuard([&] {
        if (!extension) return E_INVALIDARG;
        // Our lists may hold the last reference: the object must outlive the comparisons.
        const ComPtr<IUnknown> keep(extension);
        manager_->GetCatalogs()->Remove(extension);
        std::vector<ComPtr<IZOLVExtensionAlbumArtProvider>> gone;
        {
            TVUXLockGuard guard(lock_);
            // The list holds provider interfaces while the argument may be another interface of
            // the same object, so SameObject compares them rather than the plain pointers. After
            // an erase the iterator already stands on the next entry, hence the step only in the
            // other branch.
            for (auto it = providers_.begin(); it != providers_.end();)
                if (SameObject(it->Get(), extension)) {
                    gone.push_back(*it);
                    it = providers_.erase(it);
                } else {
                    ++it;
                }
        }
        // Released outside the lock: a provider's destructor may call back.
        gone.clear();
        return S_OK;
    });
}

HRESULT TZOLVAlbumArtManagerService::Flush(IZOLVString* first, IZOLVString* second) noexcept {
    return ApiGuard([&] {
        UnicodeString album, artist;
        // The arguments come as album, then artist, while FlushCacheFor takes the artist first.
        // Both are required, because a row keyed by the pair cannot be found by half of it.
        if (!NonEmptyText(first, album) || !NonEmptyText(second, artist)) return E_INVALIDARG;
        if (TZOLVAlbumArtLocalDataBase* db = manager_->GetLocalDB()) db->FlushCacheFor(artist, album);
        return S_OK;
    });
}

// With readable tags the rows kept under the album artist, the artist and the file name all go.
// Otherwise only the file name is known, and a row stored under artist and album stays.
HRESULT TZOLVAlbumArtManagerService::Flush2(IZOLVString* fileURI) noexcept {
    return ApiGuard([&] {
        UnicodeString name;
        if (!NonEmptyText(fileURI, name)) return E_INVALIDARG;
        TNUQFileInfo info;
        TZOLVFileManager* files = TZOLVFileManager::Instance();
        TZOLVAlbumArtLocalDataBase* db = manager_->GetLocalDB();
        if (!db) return S_OK;
        if (files && files->FileGetInfo(name, &info, AllFileGetInfoOptions())) {
            // The row is keyed by the name the caller used, so that name is set again after the
            // file has been read.
            info.SetFileName(name);
            db->FlushCacheFor(&info);
        } else {
            db->FlushCacheFor(name);
        }
        return S_OK;
    });
}

HRESULT TZOLVAlbumArtManagerService::FlushAll() noexcept {
    return ApiGuard([&] {
        manager_->CacheFlushAll();
        return S_OK;
    });
}

HRESULT TZOLVAlbumArtManagerService::Get(IZOLVString* fileURI, IZOLVString* artist, IZOLVString* album,
                                         Cardinal flags, TZOLVAlbumArtCallback callback, void* userData,
                                         Cardinal* taskID) noexcept {
    // Set before the checks, so a refused call leaves 0, the handle that WaitFor and Cancel treat
    // as no task.
    if (taskID) *taskID = 0;
    return ApiGuard([&] {
        const UnicodeString name = TZOLVStringHelper::GetData(fileURI);
        const UnicodeString artistText = TZOLVStringHelper::GetData(artist);
        const UnicodeString albumText = TZOLVStringHelper::GetData(album);
        // A search needs a file name or the full pair: artist "A" with neither album nor file name
        // is refused, while a file name alone is enough.
        if (!callback || (name.empty() && (artistText.empty() || albumText.empty()))) return E_INVALIDARG;
        ComPtr<IZOLVAlbumArtReceiver> receiver(
            new TZOLVAlbumArtManagerServiceCallbackAdapter(callback, userData));
        const TVUXTaskHandle handle =
            manager_->Get(name, artistText, albumText, receiver.Get(), OptionsOfFlags(flags));
        // Stored before the wait, so a callback that runs during the wait can already read the
        // handle.
        if (taskID) *taskID = handle;
        if (flags & ZOLV_ALBUMART_FLAGS_WAIT) manager_->WaitFor(handle);
        return S_OK;
    });
}

HRESULT TZOLVAlbumArtManagerService::Get2(IZOLVFileInfo* fileInfo, Cardinal flags,
                                          TZOLVAlbumArtCallback callback, void* userData,
                                          Cardinal* taskID) noexcept {
    if (taskID) *taskID = 0;
    return ApiGuard([&] {
        ComPtr<IZOLVFileInfoAdapter> record;
        // Only a record that exposes its TNUQCustomFileInfo through IZOLVFileInfoAdapter is
        // accepted, because the manager works on that data directly; another implementation of
        // IZOLVFileInfo gets E_INVALIDARG.
        if (!callback || !fileInfo || !Supports(fileInfo, record) || !record->GetData()) return E_INVALIDARG;
        ComPtr<IZOLVAlbumArtReceiver> receiver(
            new TZOLVAlbumArtManagerServiceCallbackAdapter(callback, userData));
        const TVUXTaskHandle handle = manager_->Get(record->GetData(), receiver.Get(), OptionsOfFlags(flags));
        if (taskID) *taskID = handle;
        if (flags & ZOLV_ALBUMART_FLAGS_WAIT) manager_->WaitFor(handle);
        return S_OK;
    });
}

HRESULT TZOLVAlbumArtManagerService::Cancel(Cardinal taskID, Cardinal flags) noexcept {
    return ApiGuard([&] {
        // The outcome is dropped: the caller gets S_OK even if the handle is 0 or its task could
        // not be cancelled.
        manager_->Cancel(taskID, (flags & ZOLV_ALBUMART_FLAGS_WAIT) != 0);
        return S_OK;
    });
}

Integer TZOLVAlbumArtManagerService::GetProviderCount() {
    TVUXLockGuard guard(lock_);
    return Integer(providers_.size());
}

bool TZOLVAlbumArtManagerService::GetProvider(Integer index,
                                              ComPtr<IZOLVExtensionAlbumArtProvider>& provider) {
    TVUXLockGuard guard(lock_);
    provider = nullptr;
    if (index < 0 || std::size_t(index) >= providers_.size()) return false;
    // The reference is taken under the lock, so the provider stays alive for the caller even if it
    // is unregistered right afterwards.
    provider = providers_[std::size_t(index)];
    return true;
}

bool TZOLVAlbumArtManagerService::HasProvidersInCategory(Integer category) {
    // The lock is free while a provider is asked for its category, so the list may shrink between
    // two steps. GetProvider tests the index again, and a vanished entry is skipped.
    for (Integer i = GetProviderCount() - 1; i >= 0; --i) {
        ComPtr<IZOLVExtensionAlbumArtProvider> provider;
        if (GetProvider(i, provider) && (provider->GetCategory() & 0xF) == category) return true;
    }
    return false;
}

std::vector<ComPtr<IZOLVExtensionAlbumArtProvider>> TZOLVAlbumArtManagerService::Providers() {
    TVUXLockGuard guard(lock_);
    // Returned as a copy, so the caller can walk the list and call into plug-ins without holding
    // the lock.
    return providers_;
}

// --- Manager -----------------------------------------------------------------------------------

TZOLVAlbumArtManager::TZOLVAlbumArtManager(TZOLVCore* core, const UnicodeString& databaseFileName)
    : core_(core), databaseFileName_(databaseFileName),
      options_(std::make_unique<TZOLVAlbumArtManagerOptions>()),
      catalogs_(std::make_unique<TZOLVAlbumArtCatalogList>()) {
    service_ = std::make_unique<TZOLVAlbumArtManagerService>(this);
    // The core's reference keeps the manager; the construction's own count guards the calls.
    AddRef();
    // From here on other code can reach the manager through the core, so its options, catalogs and
    // service are built before this point.
    core_->RegisterService(static_cast<IZOLVAlbumArtManager*>(this));
    core_->RegisterService(static_cast<IZOLVServiceAlbumArt*>(service_.get()));
    registered_ = true;
    Release();
}

TZOLVAlbumArtManager::~TZOLVAlbumArtManager() {
    database_.reset();
    catalogs_.reset();
    options_.reset();
    service_.reset();
}

// Cleared first, the flag makes a second call do nothing. The local reference keeps the manager,
// and the service it owns, alive while the core gives up its own; the services leave in the
// reverse order of their registration.
void TZOLVAlbumArtManager::Unregister() {
    if (!registered_) return;
    registered_ = false;
    ComPtr<IZOLVAlbumArtManager> self(this);
    core_->UnregisterService(static_cast<IZOLVServiceAlbumArt*>(service_.get()));
    core_->UnregisterService(static_cast<IZOLVAlbumArtManager*>(this));
}

// The main thread and search tasks may both ask first; the mutex makes sure that only one of them
// opens the file. If opening throws, nothing is stored and the next call tries again. The pointer
// is owned by the manager, so it must not be used without a reference to the manager, such as the
// one a search task holds.
TZOLVAlbumArtLocalDataBase* TZOLVAlbumArtManager::GetLocalDB() {
    std::lock_guard<std::mutex> guard(databaseLock_);
    if (!database_) {
        if (databaseFileName_.empty()) databaseFileName_ = DefaultDatabaseFileName();
        database_ = rtl::Create<TZOLVAlbumArtLocalDataBase>(databaseFileName_);
    }
    return database_.get();
}

void TZOLVAlbumArtManager::AddForURL(const UnicodeString& url, IZOLVImageContainer* container) {
    TZOLVAlbumArtLocalDataBase* db = GetLocalDB();
    if (!db) return;
    // A null container means that the logo is to be removed.
    if (!container) {
        db->URLRemove(url);
        return;
    }
    ComPtr<IZOLVImageContainer> logo(container);
    ComPtr<IZOLVImage> image;
    AlbumArtShrink(logo, image);
    // AlbumArtShrink clears the container when the bytes are not a usable picture; nothing is
    // written then and an earlier logo stays.
    if (logo) db->URLAdd(url, logo.Get());
}

bool TZOLVAlbumArtManager::GetForURL(const UnicodeString& url, ComPtr<IZOLVImageContainer>& container) {
    container = nullptr;
    TZOLVAlbumArtLocalDataBase* db = GetLocalDB();
    return db && db->GetForURL(url, container);
}

bool TZOLVAlbumArtManager::Cancel(TVUXTaskHandle task, bool wait) {
    return task != 0 && TaskDispatcher()->Cancel(task, wait);
}

TVUXTaskHandle TZOLVAlbumArtManager::Get(TNUQCustomFileInfo* fileInfo, IZOLVAlbumArtReceiver* receiver) {
    return Get(fileInfo, receiver, AlbumArtDefaultSearchOptions());
}

TVUXTaskHandle TZOLVAlbumArtManager::Get(TNUQCustomFileInfo* fileInfo, IZOLVAlbumArtReceiver* receiver,
                                         TZOLVAlbumArtSearchOptions options) {
    // The artist and album are passed empty, and DoGet fills them from the record. A null record
    // is tolerated and gives a search without a file name.
    return DoGet(fileInfo ? fileInfo->GetFileName() : UnicodeString(), {}, {}, fileInfo, receiver, options);
}

TVUXTaskHandle TZOLVAlbumArtManager::Get(const UnicodeString& fileName, IZOLVAlbumArtReceiver* receiver) {
    return Get(fileName, receiver, AlbumArtDefaultSearchOptions());
}

TVUXTaskHandle TZOLVAlbumArtManager::Get(const UnicodeString& fileName, IZOLVAlbumArtReceiver* receiver,
                                         TZOLVAlbumArtSearchOptions options) {
    return DoGet(fileName, {}, {}, nullptr, receiver, options);
}

TVUXTaskHandle TZOLVAlbumArtManager::Get(const UnicodeString& fileName, const UnicodeString& artist,
                                         const UnicodeString& album, IZOLVAlbumArtReceiver* receiver,
                                         TZOLVAlbumArtSearchOptions options) {
    return DoGet(fileName, artist, album, nullptr, receiver, options);
}

TVUXTaskHandle TZOLVAlbumArtManager::DoGet(const UnicodeString& fileName, const UnicodeString& artist,
                                           const UnicodeString& album, TNUQCustomFileInfo* fileInfo,
                                           IZOLVAlbumArtReceiver* receiver,
                                           TZOLVAlbumArtSearchOptions options) {
    auto task = std::make_unique<TZOLVAlbumArtSearchTask>(this, receiver);
    // Set before the merge, which fills only empty values, so explicit arguments win over the
    // record's tags.
    task->FileInfo.SetAlbum(album);
    task->FileInfo.SetArtist(artist);
    task->FileInfo.SetFileName(fileName);
    if (fileInfo) AlbumArtMergeFileInfo(task->FileInfo, fileInfo);

    TZOLVAlbumArtSearchTaskOptions& o = task->Options;
    // The task works on a copy, so a later change of the global options does not touch a search
    // already queued.
    o.Assign(*options_);
    const bool ignore = options.Contains(soIgnoreGlobalSearchOptions);
    // A source is used when the request asks for it and the global switch allows it;
    // soIgnoreGlobalSearchOptions replaces only the second condition. With tags off globally, a
    // request for tags gets them with that option and not without it.
    o.FindInTags = (ignore || options_->FindInTags) && options.Contains(soFindInTags);
    if (o.FindInTags) {
        // Only a TNUQFileInfo is asked for a picture; for a null record or another type the cast
        // gives null and StartImage stays empty. As this sits under FindInTags, a request without
        // tags ignores the record's picture too.
        auto* full = dynamic_cast<TNUQFileInfo*>(fileInfo);
        const ComPtr<INUQImageContainer> art = full ? full->GetAlbumArt() : nullptr;
        // A copy: the caller's record stays in use on this thread while the search reads it.
        if (art && art->GetDataSize() > 0) {
            ComPtr<TNUQImageContainer> copy(new TNUQImageContainer());
            copy->GetData()->Write(art->GetDataPtr(), art->GetDataSize());
            task->StartImage = ComPtr<IZOLVImageContainer>(
                new TZOLVImageContainerAdapter(ComPtr<INUQImageContainer>(copy.Get())));
        }
    }
    // A record passed in stands for the file's tags, which are then not read again.
    o.FindInTags = o.FindInTags && (options.Contains(soIgnorePredefinedFileInfo) || !fileInfo);
    o.FindInFolder = (ignore || options_->FindInFolder) && options.Contains(soFindInFolder);
    o.FindInInternet = (ignore || options_->FindInInternet) && options.Contains(soFindInInternet);
    // This decides about reading only. Whether the result is written to the cache depends on
    // Caching, which is left as Assign set it.
    o.FindInCache = options.Contains(soFindInCache) && (ignore || options_->Caching);
    o.OriginalSize = options.Contains(soOriginalSize);
    if (ignore) o.SetFindInInternetMaxFileSize(0);
    // Ownership passes to the dispatcher, and the task may start on another thread at once, so
    // nothing here may touch it after this call.
    return TaskDispatcher()->Add(task.release());
}

bool TZOLVAlbumArtManager::WaitFor(TVUXTaskHandle task) {
    return task != 0 && TaskDispatcher()->WaitFor(task);
}

void TZOLVAlbumArtManager::CacheFlush(TNUQCustomFileInfo* fileInfo) {
    if (TZOLVAlbumArtLocalDataBase* db = GetLocalDB()) db->FlushCacheFor(fileInfo);
}

void TZOLVAlbumArtManager::CacheFlushAll() {
    if (TZOLVAlbumArtLocalDataBase* db = GetLocalDB()) db->FlushCacheForAll();
}

Int64 TZOLVAlbumArtManager::CacheGetFileSize() {
    // Asking for the size opens the database, and so creates the file, if that has not happened
    // yet. A negative size, the sign of a failure, is reported as 0.
    const Int64 size = GetLocalDB() ? WideFileSize(GetLocalDB()->FileName()) : 0;
    return size > 0 ? size : 0;
}

bool TZOLVAlbumArtManager::HasProvidersInCategory(Integer category) {
    return service_->HasProvidersInCategory(category);
}

// --- Accessor and the process's manager --------------------------------------------------------

ComPtr<IZOLVAlbumArtManager> AlbumArtManager() {
    ComPtr<IZOLVAlbumArtManager> manager;
    // A failed query and a null result are both turned into an exception, so callers need no null
    // check.
    if (FAILED(Core()->QueryInterface(IZOLVAlbumArtManager::IID, manager.ReleaseAndGetAddressOf())) ||
        !manager)
        throw Exception(u"IZOLVAlbumArtManager is not registered");
    return manager;
}

namespace {

ComPtr<TZOLVAlbumArtManager>& AlbumArtManagerSlot() {
    // A local static is constructed at the first call, so the slot does not depend on the order in
    // which the statics of different units are set up.
    static ComPtr<TZOLVAlbumArtManager> instance;
    return instance;
}

void InitializeManager() {
    // The empty name puts off the choice of the file until GetLocalDB first runs.
    AlbumArtManagerSlot() = ComPtr<TZOLVAlbumArtManager>(new TZOLVAlbumArtManager(Core(), UnicodeString()));
}

void FinalizeManager() {
    // Taken out of the slot first, so that AlbumArtManagerInstance no longer hands the manager out
    // while it is being unregistered. Search tasks still in progress hold references of their own.
    ComPtr<TZOLVAlbumArtManager> manager = std::move(AlbumArtManagerSlot());
    if (manager) manager->Unregister();
}

} // namespace

// Null before the unit's initialization and after its finalization, so callers must check. No
// reference is added for the caller.
TZOLVAlbumArtManager* AlbumArtManagerInstance() {
    return AlbumArtManagerSlot().Get();
}

RTL_REGISTER_UNIT("ZOLV.Shared", 700, "ZOLV.AlbumArtManager.Service", &InitializeManager, &FinalizeManager);
